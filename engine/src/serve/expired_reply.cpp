/*
 * Builds the fixed expired outcome: a message saying nothing was sent, with code kExpired.
 */
#include "serve/expired_reply.h"

#include "serve/delivery.h"

namespace serve {

ExpiredReply expired_reply_text() {
    return ExpiredReply{"Pyrvane couldn't get to it in time. Nothing was sent.", serve::kExpired};
}

}  // namespace serve
