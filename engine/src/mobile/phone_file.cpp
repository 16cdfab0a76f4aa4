/*
 * Hands phone-folder writes straight to the shared private-file writer.
 */
#include "mobile/phone_file.h"

#include "common/private_file.h"

namespace mobile::host {

pv::Status write_phone_file(const std::filesystem::path& target, std::string_view bytes) {
    return pv::write_private_file(target, bytes);
}

}  // namespace mobile::host
