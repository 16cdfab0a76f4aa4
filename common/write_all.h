// Writing every byte to a file descriptor, through interrupted and partial
// writes.
#pragma once

#include <string_view>

namespace pv {

// 0 when every byte was written, else the errno of the failed write.
int write_all(int fd, std::string_view bytes);

}  // namespace pv
