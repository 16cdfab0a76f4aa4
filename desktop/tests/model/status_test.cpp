// Link, harness and computer status records: plain status words read as
// they come, the harness state only as one of its four words.
#include "model/status.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "model/support.h"

namespace {

using model_test::check_read;
using model_test::ReadRow;

TEST(Status, VesmarkLinkReadsFromValue) {
    static const ReadRow rows[] = {
        {"link-1.1", "{}",
         R"({"status":"","coreVersion":"<none>","paired":false,"pairingCode":"<none>","message":"<none>",)"
         R"("agentCount":0})",
         nullptr},
        {"link-1.2",
         R"({"status": "connected", "coreVersion": "2.4.0", "paired": true, "pairingCode": null,
             "message": null, "agentCount": 4294967295, "since": 17})",
         R"({"status":"connected","coreVersion":"2.4.0","paired":true,"pairingCode":"<none>","message":"<none>",)"
         R"("agentCount":4294967295})",
         nullptr},
        // A word the engine does not send today reads unchanged.
        {"link-1.3", R"({"status": "revoked"})",
         R"({"status":"revoked","coreVersion":"<none>","paired":false,"pairingCode":"<none>","message":"<none>",)"
         R"("agentCount":0})",
         nullptr},
        {"link-1.4", R"(["pairing", null, false, "123456"])",
         R"({"status":"pairing","coreVersion":"<none>","paired":false,"pairingCode":"123456","message":"<none>",)"
         R"("agentCount":0})",
         nullptr},
        {"link-2.1", R"({"agentCount": -1})", nullptr, "invalid value: integer `-1`, expected u32"},
        {"link-2.2", R"({"agentCount": 2.5})", nullptr, "invalid type: floating point `2.5`, expected u32"},
        {"link-2.3", R"({"agentCount": 4294967296})", nullptr,
         "invalid value: integer `4294967296`, expected u32"},
        {"link-2.4", R"({"status": null})", nullptr, "invalid type: null, expected a string"},
        {"link-2.5", R"({"paired": "true"})", nullptr, R"(invalid type: string "true", expected a boolean)"},
        {"link-2.6", R"(["error", null, false, null, "x", 0, 1])", nullptr,
         "invalid length 7, expected fewer elements in array"},
        {"link-2.7", "1", nullptr, "invalid type: integer `1`, expected struct VesmarkLink"},
    };
    for (const auto& row : rows) check_read<model::VesmarkLink>(row);
}

TEST(Status, VesmarkLinkFromEvent) {
    // A null want_status means from_event must give no link at all.
    struct Row {
        const char* name;
        const char* event;
        const char* want_status;  // nullptr: no link (the state is cleared)
    };
    // Only an object under "vesmark" gives a link, even an empty one, whose status is "". A
    // missing or null member, a plain string, or an object that fails to read all give no link
    // rather than an error.
    static const Row rows[] = {
        {"link-event-1.1", R"({"type": "vesmark", "vesmark": {"status": "readOnly"}})", "readOnly"},
        {"link-event-1.2", R"({"type": "vesmark", "vesmark": {}})", ""},
        {"link-event-2.1", R"({"type": "vesmark"})", nullptr},
        {"link-event-2.2", R"({"type": "vesmark", "vesmark": null})", nullptr},
        {"link-event-2.3", R"({"type": "vesmark", "vesmark": {"agentCount": -1}})", nullptr},
        {"link-event-2.4", R"({"type": "vesmark", "vesmark": "connected"})", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each event is parsed as a whole value first, because from_event takes the parsed value,
        // not text.
        auto v = pv::json::parse(row.event);
        ASSERT_TRUE(v.ok());
        auto link = model::VesmarkLink::from_event(*v);
        // has_value is checked against the row first, so the status is only read when a link
        // exists.
        ASSERT_EQ(link.has_value(), row.want_status != nullptr);
        if (link) {
            EXPECT_EQ(link->status, row.want_status);
        }
    }
}

TEST(Status, HarnessStatusReadsFromValue) {
    // status defaults to "missing" and must be one of four lower-case words. It can be given as a
    // string or as a one-key map with a null value. Other event keys such as type and requestId
    // are skipped, and the array form holds at most four fields.
    static const ReadRow rows[] = {
        {"harness-1.1", "{}",
         R"({"status":"missing","source":"<none>","version":"<none>","message":"<none>"})", nullptr},
        // A whole harness event: its own keys are skipped.
        {"harness-1.2", R"({"type": "harness", "requestId": "r7", "status": "ready", "version": "1.2.0"})",
         R"({"status":"ready","source":"<none>","version":"1.2.0","message":"<none>"})", nullptr},
        {"harness-1.3", R"({"status": {"failed": null}, "message": "disk full"})",
         R"({"status":"failed","source":"<none>","version":"<none>","message":"disk full"})", nullptr},
        {"harness-1.4", R"(["installing"])",
         R"({"status":"installing","source":"<none>","version":"<none>","message":"<none>"})", nullptr},
        {"harness-1.5", R"({"status": "ready", "source": "bundled"})",
         R"({"status":"ready","source":"bundled","version":"<none>","message":"<none>"})", nullptr},
        {"harness-2.1", R"({"status": "unknown"})", nullptr,
         "unknown variant `unknown`, expected one of `missing`, `installing`, `ready`, `failed`"},
        {"harness-2.2", R"({"status": "Ready"})", nullptr,
         "unknown variant `Ready`, expected one of `missing`, `installing`, `ready`, `failed`"},
        {"harness-2.3", R"({"status": {"failed": 1}})", nullptr, "invalid type: integer `1`, expected unit"},
        {"harness-2.4", R"({"status": {"failed": null, "ready": null}})", nullptr,
         "invalid value: map, expected map with a single key"},
        {"harness-2.5", R"({"status": null})", nullptr, "invalid type: null, expected string or map"},
        {"harness-2.6", R"(["ready", null, null, null, null])", nullptr,
         "invalid length 5, expected fewer elements in array"},
        {"harness-2.7", R"({"message": 5})", nullptr, "invalid type: integer `5`, expected a string"},
    };
    for (const auto& row : rows) check_read<model::HarnessStatus>(row);
}

TEST(Status, HarnessInstallFailureText) {
    // Only message changes the text: without one the reason reads "unknown error", and with one it
    // follows the colon as given.
    model::HarnessStatus failed;
    failed.status = model::HarnessState::Failed;
    EXPECT_EQ(failed.install_failure_text(), "Couldn't install Vesmark Harness: unknown error");
    failed.message = "download failed (HTTP 404)";
    EXPECT_EQ(failed.install_failure_text(), "Couldn't install Vesmark Harness: download failed (HTTP 404)");
}

TEST(Status, ComputerStatusReadsFromValue) {
    // Unlike the harness state, status here can be any string and defaults to "". Nulls for
    // message and version read as absent, and four array elements exceed the three fields.
    static const ReadRow rows[] = {
        {"computer-1.1", "{}", R"({"status":"","message":"<none>","version":"<none>"})", nullptr},
        {"computer-1.2", R"({"type": "computer", "status": "ready", "message": null, "version": null})",
         R"({"status":"ready","message":"<none>","version":"<none>"})", nullptr},
        {"computer-1.3",
         R"({"type": "computer", "status": "installing", "message": "Downloading", "version": "0.9"})",
         R"({"status":"installing","message":"Downloading","version":"0.9"})", nullptr},
        {"computer-1.4", R"({"status": "sleeping"})",
         R"({"status":"sleeping","message":"<none>","version":"<none>"})", nullptr},
        {"computer-1.5", R"(["off"])", R"({"status":"off","message":"<none>","version":"<none>"})", nullptr},
        {"computer-2.1", R"({"status": null})", nullptr, "invalid type: null, expected a string"},
        {"computer-2.2", R"({"version": 1})", nullptr, "invalid type: integer `1`, expected a string"},
        {"computer-2.3", R"(["off", null, null, null])", nullptr,
         "invalid length 4, expected fewer elements in array"},
        {"computer-2.4", "null", nullptr, "invalid type: null, expected struct ComputerStatus"},
    };
    for (const auto& row : rows) check_read<model::ComputerStatus>(row);
}

// Saved view models: null gives none, a repeated key fails.
TEST(Status, ReadsFromText) {
    // deserialize_option reads text. Surrounding whitespace is allowed, and null gives an empty
    // optional rather than an error.
    auto none = model::HarnessStatus::deserialize_option(" \n null");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    // The repeated key is reported at its closing quote, column 24.
    auto link = model::VesmarkLink::deserialize_option(R"({"status": "a", "status": "b"})");
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error().message, "duplicate field `status` at line 1 column 24");
    // An object gives a present value, so two levels are checked: the result and the optional
    // inside it.
    auto computer = model::ComputerStatus::deserialize_option(R"({"status": "off"})");
    ASSERT_TRUE(computer.ok());
    ASSERT_TRUE(computer->has_value());
    EXPECT_EQ((*computer)->status, "off");
}

}  // namespace
