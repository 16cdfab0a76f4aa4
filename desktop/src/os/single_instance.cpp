#include "os/single_instance.h"

namespace os {

bool send_to_running_instance(std::string_view) { return false; }

}  // namespace os
