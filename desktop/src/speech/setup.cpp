/*
 * Installs dictation's speech program and model, then records both in settings.
 * install_runtime_and_model runs the runtime step unless a program was already found, then the
 * model step unless the configured model is already present, and finally writes both paths through
 * os::set_speech_settings. The runtime step fetches a checksum and a zip from the release
 * repository and verifies the zip against it. It then unpacks the zip in a random staging folder
 * inside the speech folder, checking tar's listings before extraction, and renames the two files
 * into place. The model step streams the body into a random .model-*.part file while hashing it,
 * and renames the file to the model name only after the digest matches places.model_sha256.
 */
#include "speech/setup.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/allowed_url.h"
#include "common/atomic_write.h"
#include "common/random_uuid.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "os/folders.h"
#include "os/settings_file.h"
#include "platform/helper_runner.h"
#include "speech/locations.h"
#include "updater/bundle.h"
#include "updater/checksum.h"

namespace fs = std::filesystem;

namespace speech {
namespace {

// The size limit of the unpacked speech program, hashed.
constexpr std::uint64_t kMaxSpeechProgramBytes = 256 * 1024 * 1024;

// The deadline given to run_helper for each of the three tar runs: the listing, the verbose
// listing and the extraction.
constexpr std::chrono::seconds kTarLimit{120};

// Turns a filesystem error_code into a pv::Error that keeps the context as its message, the
// system's text as its cause and the code's value as sys_errno.
pv::Error fs_error(const std::string& what, const std::error_code& ec) {
    pv::Error e(what);
    e.causes.push_back(ec.message());
    e.sys_errno = ec.value();
    return e;
}

// Both steps call this before they make their temporary paths (the staging folder, the part file),
// because those paths live inside the speech folder.
pv::Status make_speech_folder(const fs::path& dir) {
    auto made = pv::make_dirs(dir);
    if (!made.ok()) return std::move(made).error().context("couldn't create the speech folder");
    return pv::ok();
}

}  // namespace

// Splits at each line feed. The loop stops once `at` reaches the end, so "a\nb\n" and "a\nb" both
// give {"a","b"}, and an empty string gives no lines. Only a carriage return at the very end of a
// line is dropped; one in the middle is kept.
pv::Result<std::vector<std::string>> listing_lines(const std::string& out) {
    if (auto bad = pv::utf8_error(out)) return pv::Error(*bad);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        auto nl = out.find('\n', at);
        std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // With no line feed left, the rest is the last line. Breaking here keeps `at` from being
        // set to npos + 1, which wraps to 0 and would loop forever.
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return lines;
}

namespace {

// Errors from run_helper itself propagate through the callers' PV_TRY; the callers judge the exit
// status themselves.
pv::Result<platform::HelperOutput> tar(std::vector<std::string> args) {
    return platform::run_helper(updater::tar_command(std::move(args)), kTarLimit);
}

// Steps 7-12 of the runtime step, inside the staging folder.
pv::Status unpack_runtime(const fs::path& staging, const std::string& archive, const fs::path& speech_dir) {
    // tar reads from a file, so the archive is written to disk first. runtime_step removes the
    // whole staging folder afterwards, whatever the outcome.
    const fs::path zip = staging / "runtime.zip";
    if (auto w = pv::write_file_atomic(zip, archive); !w.ok()) return w;
    const std::string program(kDefaultProgram), license(kLicenseFile);

    // First pass: archive_listing_is_exact judges the plain listing against the program and
    // license names, with an empty third list. Any other outcome stops the step before anything is
    // extracted.
    auto listed = PV_TRY(tar({"-tf", zip.string()}));
    if (listed.status != 0) return pv::Error("the speech runtime download isn't a valid archive");
    auto names = PV_TRY(listing_lines(listed.stdout));
    if (!updater::archive_listing_is_exact(names, {program, license}, {}))
        return pv::Error("the speech runtime download has unexpected contents");

    // Second pass: in the verbose listing every line must start with '-', the mark of a regular
    // file, so links and folders are refused. A nonzero tar status or an empty line also fails the
    // check.
    auto verbose = PV_TRY(tar({"-tvf", zip.string()}));
    auto entries = PV_TRY(listing_lines(verbose.stdout));
    bool only_files = verbose.status == 0;
    for (const auto& e : entries) only_files = only_files && !e.empty() && e[0] == '-';
    if (!only_files) return pv::Error("the speech runtime download contains links or folders");

    // Extraction happens only after both listing checks pass, and only into staging, never
    // directly into the speech folder.
    auto unpacked = PV_TRY(tar({"-xf", zip.string(), "-C", staging.string()}));
    if (unpacked.status != 0) return pv::Error("couldn't unpack the speech runtime");

    // The program is read back, bounded by kMaxSpeechProgramBytes, so check_native_arch can
    // inspect its bytes before the file is made executable.
    auto bytes = PV_TRY(pv::read_whole_file(staging / program, kMaxSpeechProgramBytes));
    PV_TRY(updater::check_native_arch(bytes));
    std::error_code ec;
    // Replaces whatever mode the archive recorded with rwxr-xr-x. The renames then move the
    // program first and the license second into the speech folder.
    fs::permissions(staging / program, fs::perms(0755), fs::perm_options::replace, ec);
    if (ec) return fs_error("couldn't put the speech runtime in place", ec);
    for (const auto& name : {program, license}) {
        fs::rename(staging / name, speech_dir / name, ec);
        if (ec) return fs_error("couldn't put the speech runtime in place", ec);
    }
    return pv::ok();
}

// Returns the installed program's path. When no repository is configured, the error names the
// releases variable unless the sources carry their own problem text.
pv::Result<fs::path> runtime_step(SetupClient& client, const SetupPlaces& places) {
    const auto& src = places.sources;
    if (src.repository.empty()) {
        return pv::Error("couldn't reach GitHub (" +
                         (src.repository_problem.empty()
                              ? std::string(updater::kReleasesVariable) + " is not set"
                              : src.repository_problem) +
                         ")");
    }
    // The URL is download_prefix + "v" + version + "/" + asset; with a prefix P it becomes P +
    // "v0.6.16/" + kRuntimeAsset. The checksum is fetched from the same URL with ".sha256"
    // appended.
    const std::string archive_url =
        src.download_prefix() + "v" + std::string(kRuntimeVersion) + "/" + std::string(kRuntimeAsset);
    // The checksum is fetched first, under the small kChecksumLimit, and must be valid UTF-8. Only
    // then is the archive downloaded (up to kArchiveLimit) and verified against it.
    auto checksum = PV_TRY(release_asset(client, src, archive_url + ".sha256", kChecksumLimit));
    if (auto bad = pv::utf8_error(checksum)) {
        pv::Error e("invalid checksum");
        e.causes.push_back(*bad);
        return e;
    }
    auto archive = PV_TRY(release_asset(client, src, archive_url, kArchiveLimit));
    if (auto v = updater::verify_sha256(archive, checksum); !v.ok())
        return std::move(v).error().context("the speech runtime didn't match its checksum");

    PV_TRY(make_speech_folder(places.speech_folder));
    // A random hidden name inside the speech folder keeps the later renames within one folder and
    // stops two runs from sharing a staging folder.
    const fs::path staging = places.speech_folder / (".runtime-" + pv::random_uuid_hex());
    if (auto made = pv::make_dirs(staging); !made.ok()) return std::move(made).error();
    auto status = unpack_runtime(staging, archive, places.speech_folder);
    std::error_code ec;
    // Staging is removed on success and on failure alike. Errors from remove_all are ignored, so
    // the unpack status alone decides the result.
    fs::remove_all(staging, ec);
    if (!status.ok()) return std::move(status).error();
    return places.speech_folder / std::string(kDefaultProgram);
}

// Incremental SHA-256 over OpenSSL's EVP interface: the context is created and initialised on
// construction, fed by add, and finished once by hex. hex returns two lowercase hex digits per
// digest byte, 64 characters for SHA-256.
struct Sha256 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Sha256() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx); }
    void add(std::string_view b) { EVP_DigestUpdate(ctx, b.data(), b.size()); }
    std::string hex() {
        unsigned char md[32];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, md, &n);
        static const char* d = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < n; ++i) {
            out.push_back(d[md[i] >> 4]);
            out.push_back(d[md[i] & 15]);
        }
        return out;
    }
};

// Compares two hex strings ignoring letter case, so an uppercase expected checksum still matches
// hex()'s lowercase output. The arguments are copies, so lowering them leaves the caller's strings
// alone.
bool same_hex(std::string a, std::string b) {
    for (auto* s : {&a, &b})
        for (auto& ch : *s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return a == b;
}

// Deletes part files left behind by earlier model runs. A name qualifies when it starts with
// ".model-", ends with ".part" and has at least 12 characters, the 7 of the prefix plus the 5 of
// the suffix. Iteration stops at the first directory error, and a failed removal is ignored.
void remove_stale_parts(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".model-", 0) == 0 && name.size() >= 12 && name.ends_with(".part")) {
            std::error_code rm;
            fs::remove(it->path(), rm);
        }
    }
}

// Returns the saved model's path. Progress here is capped at 99, so this step never posts 100.
pv::Result<fs::path> model_step(SetupClient& client, const SetupPlaces& places,
                                const PostProgress& progress) {
    if (places.models_url.empty()) {
        return pv::Error("couldn't reach the speech model's server (" + std::string(kModelsVariable) +
                         " is not set)");
    }
    std::string base = places.models_url;
    // A base "x" becomes "x/", so the base gives the same model URL with or without a trailing
    // slash.
    if (!base.ends_with("/")) base += "/";
    const std::string url = base + std::string(kModelFile);

    PV_TRY(make_speech_folder(places.speech_folder));
    remove_stale_parts(places.speech_folder);
    const fs::path part = places.speech_folder / (".model-" + pv::random_uuid_hex() + ".part");
    // Closes and unlinks the part file on every way out of the function. After a successful rename
    // the unlink finds nothing; on any earlier return it deletes the partial or unverified
    // download.
    struct PartFile {
        fs::path path;
        int fd = -1;
        ~PartFile() {
            if (fd >= 0) ::close(fd);
            ::unlink(path.c_str());  // gone already after the rename
        }
    } file{part};

    // total starts at kAssumedModelSize and is replaced by a declared length only when one is
    // given. give_head passes only lengths above zero, so total is never zero when it is divided.
    std::uint64_t total = kAssumedModelSize, count = 0;
    std::optional<std::uint8_t> posted;
    Sha256 digest;
    std::optional<pv::Error> open_error;
    auto failure = client.get(
        url, kModelLimit,
        [&](std::optional<std::uint64_t> length) {
            if (length) total = *length;
            // The client calls the head callback once, before the first body piece. O_EXCL refuses
            // a path that already exists. An open failure is kept in open_error, and the first
            // body piece returns it to stop the transfer.
            file.fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (file.fd < 0) open_error = pv::Error::from_errno("couldn't save the speech model");
        },
        [&](std::string_view piece) -> pv::Status {
            if (open_error) return *open_error;
            digest.add(piece);
            // write may accept fewer bytes than asked, so the loop repeats until the whole piece
            // is out; EINTR retries the same offset.
            for (std::size_t at = 0; at < piece.size();) {
                ssize_t n = ::write(file.fd, piece.data() + at, piece.size() - at);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return pv::Error::from_errno("couldn't save the speech model (is the disk full?)");
                at += static_cast<std::size_t>(n);
            }
            count += piece.size();
            // count * 100 is clamped to the largest uint64 rather than overflowing, then divided
            // by total and capped at 99. Example: 73,975,732 bytes of the assumed 147,951,465
            // gives 7,397,573,200 / 147,951,465 = 49. A body longer than declared stays at 99.
            std::uint64_t scaled = count > std::numeric_limits<std::uint64_t>::max() / 100
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : count * 100;
            auto percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / total, 99));
            // A value is posted only when it changes, and count only grows, so there are at most
            // 100 posts. posted starts empty, so the first piece always posts, even when the value
            // is 0.
            if (posted != percent) {
                posted = percent;
                if (progress) progress(percent);
            }
            return pv::ok();
        });
    // The open error is reported as it is, ahead of the client failure it caused.
    if (open_error) return *open_error;
    if (failure) {
        // An HTTP status comes first. With no file opened and no open error, the head never
        // arrived, so the server was unreachable. An error from the write loop is recognised by
        // its "couldn't save" prefix and passed on unchanged. Anything else is a stopped download.
        if (failure->status) {
            return pv::Error("the speech model's server answered " + std::to_string(failure->status));
        }
        if (file.fd < 0)
            return pv::Error("couldn't reach the speech model's server (" + failure->error.full_text() + ")");
        if (failure->error.message.rfind("couldn't save", 0) == 0) return failure->error;
        return pv::Error("the download stopped (" + failure->error.full_text() + ")");
    }
    if (file.fd < 0) {  // an empty body: the part file was never made
        file.fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file.fd < 0) return pv::Error::from_errno("couldn't save the speech model");
    }
    // The data is flushed, and the descriptor closed and set to -1 so PartFile won't close it
    // again, before verifying and renaming. The model's name therefore only ever points at flushed
    // data.
    if (::fsync(file.fd) != 0) return pv::Error::from_errno("flushing " + part.string());
    ::close(file.fd);
    file.fd = -1;
    // The digest covers exactly the bytes written. On a mismatch nothing is renamed, and PartFile
    // deletes the part file.
    if (!same_hex(digest.hex(), places.model_sha256))
        return pv::Error("the downloaded speech model didn't match its checksum");
    const fs::path model = places.speech_folder / std::string(kModelFile);
    std::error_code ec;
    fs::rename(part, model, ec);
    if (ec) return fs_error("couldn't put the speech model in place", ec);
    return model;
}

// Compares paths lexically after normalisation, with no filesystem lookup. "a/b/" and "a/b/."
// therefore match, but a symlink to the same folder does not.
bool is_own_folder(const fs::path& folder, const std::vector<fs::path>& own) {
    for (const auto& f : own) {
        if (folder.lexically_normal() == f.lexically_normal()) return true;
    }
    return false;
}

}  // namespace

// Collects the environment-dependent places. The models URL is taken from kModelsVariable only
// when pv::allowed_base_url accepts it; otherwise it stays empty, and model_step reports the
// variable as unset.
SetupPlaces current_setup_places() {
    SetupPlaces p;
    p.sources = updater::configured_sources();
    if (const char* m = std::getenv(kModelsVariable); m && pv::allowed_base_url(m)) p.models_url = m;
    p.speech_folder = speech_folder();
    p.own_folders = own_speech_folders();
    p.settings_file = os::settings_file();
    return p;
}

// The URL is checked against the configured sources before any request is made. The size-limit
// error is recognised by its message prefix, because the client reports it with status 0.
pv::Result<std::string> release_asset(SetupClient& client, const updater::Sources& sources,
                                      const std::string& url, std::size_t byte_limit) {
    if (!updater::is_release_url(sources, url))
        return pv::Error("the speech runtime download is outside Pyrvane's release repository");
    std::string body;
    auto failure = client.get_whole(url, byte_limit, body);
    if (!failure) return body;
    if (failure->status == 404) return pv::Error("this version's speech runtime isn't published");
    if (failure->status) return pv::Error("GitHub answered " + std::to_string(failure->status));
    if (failure->error.message.rfind("the answer is larger", 0) == 0) return failure->error;
    return pv::Error("couldn't reach GitHub (" + failure->error.full_text() + ")");
}

pv::Status install_runtime_and_model(const std::optional<fs::path>& found_program,
                                     const PostProgress& progress, const SetupPlaces& places) {
    // One client serves every download of the run. If the settings fail to load, defaults are
    // used, but only to look up the model.
    SetupClient client(places.timeouts);
    fs::path program;
    if (found_program) {
        program = *found_program;
    } else {
        program = PV_TRY(runtime_step(client, places));
    }

    auto settings = model::Settings::load(places.settings_file);
    const model::Settings s = settings.ok() ? *settings : model::Settings::default_settings();
    const Places lookup{places.own_folders, places.speech_folder, std::nullopt};
    fs::path model;
    if (auto found = model_path(s.whisper_model, lookup)) {
        model = *found;
    } else {
        model = PV_TRY(model_step(client, places, progress));
    }

    // A program inside one of the own folders is stored as the bare kDefaultProgram name, any
    // other as its full path. The model's path is stored as it is.
    const std::string whisper = is_own_folder(program.parent_path(), places.own_folders)
                                    ? std::string(kDefaultProgram)
                                    : program.string();
    return os::set_speech_settings(places.settings_file, whisper, model.string());
}

// The same run, with the places read from this process's environment and folders.
pv::Status install_runtime_and_model(const std::optional<fs::path>& found_program,
                                     const PostProgress& progress) {
    return install_runtime_and_model(found_program, progress, current_setup_places());
}

}  // namespace speech
