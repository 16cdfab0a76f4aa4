// Error contexts: a failed file or program operation names what it was
// working on. A success passes through; a failure becomes an error whose
// message is the context and whose first cause is the old error, so its full
// text reads "reading /path: No such file or directory".
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "common/result.h"

namespace files {

// A path in its display form (bytes that are not UTF-8 shown as they come).
inline std::string display(const std::filesystem::path& p) { return p.string(); }

template <class T>
pv::Result<T> with_context(pv::Result<T> r, std::string context) {
    if (r.ok()) return r;
    return std::move(r).error().context(std::move(context));
}

// "reading <path>": reading a file's bytes.
template <class T>
pv::Result<T> with_reading_context(pv::Result<T> r, const std::filesystem::path& p) {
    return with_context(std::move(r), "reading " + display(p));
}
// "reading <path>": reading the size of an image.
template <class T>
pv::Result<T> with_reading_context_image(pv::Result<T> r, const std::filesystem::path& p) {
    return with_context(std::move(r), "reading " + display(p));
}
// "creating <folder>": creating a folder before writing into it.
template <class T>
pv::Result<T> with_creating_context(pv::Result<T> r, const std::filesystem::path& folder) {
    return with_context(std::move(r), "creating " + display(folder));
}
// "parsing <path>": parsing a JSON file.
template <class T>
pv::Result<T> with_parsing_context(pv::Result<T> r, const std::filesystem::path& p) {
    return with_context(std::move(r), "parsing " + display(p));
}
// "writing <path>": saving a file.
template <class T>
pv::Result<T> with_writing_context(pv::Result<T> r, const std::filesystem::path& p) {
    return with_context(std::move(r), "writing " + display(p));
}

}  // namespace files

namespace speech {

// "Couldn't run the speech runtime (<program>)": starting the speech program.
template <class T>
pv::Result<T> with_runtime_context(pv::Result<T> r, const std::filesystem::path& program) {
    return files::with_context(std::move(r),
                               "Couldn't run the speech runtime (" + files::display(program) + ")");
}

}  // namespace speech
