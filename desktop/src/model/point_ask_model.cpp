/*
 * Defines the table that reads and writes Point & Ask's state in saved view models. context,
 * recipient and problem stay unset when their keys are missing. Every other key falls back to its
 * member default, such as phase Closed and an empty turn list. The phase is written as one of the
 * words "closed", "selecting" or "card".
 */
#include "model/point_ask_model.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<PointAskModel>& PointAskModel::json_table() {
    static const Table<PointAskModel> t{"struct PointAskModel",
                                        {
                                            field<&PointAskModel::phase>("phase", Need::defaulted),
                                            field<&PointAskModel::screenshot>("screenshot", Need::defaulted),
                                            field<&PointAskModel::context>("context", Need::optional),
                                            field<&PointAskModel::recipient>("recipient", Need::optional),
                                            field<&PointAskModel::turns>("turns", Need::defaulted),
                                            field<&PointAskModel::asking>("asking", Need::defaulted),
                                            field<&PointAskModel::sending>("sending", Need::defaulted),
                                            field<&PointAskModel::problem>("problem", Need::optional),
                                            field<&PointAskModel::listening>("listening", Need::defaulted),
                                        }};
    return t;
}

}  // namespace model
