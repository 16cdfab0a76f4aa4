/*
 * Builds the message for a file that is not a readable picture.
 */
#include "app/images/picture_error.h"

#include "model/display.h"

namespace images {

std::string unreadable_picture_text(const std::filesystem::path& path) {
    return model::file_name_text(path.native()).value_or("") + " isn't a picture Pyrvane can read.";
}

}  // namespace images
