// A deferred transaction on a locked connection: begun on construction,
// rolled back on destruction unless committed.
#pragma once

#include "cards/sqlite.h"
#include "common/result.h"

namespace routines {

class Tx {
public:
    // Begins; check began() before using the connection.
    explicit Tx(cards::Db& db) : db_(db), begun_(db.exec("BEGIN DEFERRED")) {}
    ~Tx() {
        if (begun_.ok() && !done_) (void)db_.exec("ROLLBACK");
    }
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;

    pv::Status began() const { return begun_; }

    pv::Status commit() {
        done_ = true;
        pv::Status st = db_.exec("COMMIT");
        if (!st.ok()) (void)db_.exec("ROLLBACK");
        return st;
    }

private:
    cards::Db& db_;
    pv::Status begun_;
    bool done_ = false;
};

}  // namespace routines
