/*
 * Defines how a LaunchPreview is read from saved view models. kind, prompt and folder become empty
 * text when their keys are absent; error stays unset without its key.
 */
#include "model/launch_preview.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

const Table<LaunchPreview>& LaunchPreview::json_table() {
    static const Table<LaunchPreview> t{"struct LaunchPreview",
                                        {
                                            field<&LaunchPreview::kind>("kind", Need::defaulted),
                                            field<&LaunchPreview::prompt>("prompt", Need::defaulted),
                                            field<&LaunchPreview::folder>("folder", Need::defaulted),
                                            field<&LaunchPreview::error>("error", Need::optional),
                                        }};
    return t;
}

}  // namespace model
