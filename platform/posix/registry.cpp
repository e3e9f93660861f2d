#include "orlune/platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "file_descriptor.h"
#include "orlune/platform/files.h"
#include "orlune/platform/known_folders.h"
#include "orlune/platform/paths.h"
#include "orlune/platform/system_error.h"
#include "registry_store.h"

namespace orlune::platform {

using posix::FileDescriptor;
using posix::RegistryStore;
using posix::write_all;

namespace {

// Tests and side-by-side users point the stand-in at a file of their own.
constexpr const char* kRegistryFileVariable = "ORLUNE_REGISTRY_FILE";

Result<std::string> store_path() {
    if (const char* path = std::getenv(kRegistryFileVariable); path && *path)
        return std::string(path);
    auto data = known_folder(KnownFolder::LocalAppData);
    if (!data) return fail(system_error_text(ENOENT));
    return join_path(join_path(*data, "orlune-registry"), "HKCU.reg");
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Holds an exclusive lock on "<store>.lock" so that two processes (or two
// threads) never interleave their read-modify-write of the store.
class StoreLock {
public:
    static Result<StoreLock> acquire(const std::string& path) {
        FileDescriptor fd(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.valid()) return last_system_error();
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return last_system_error();
        }
        return StoreLock(std::move(fd));
    }
    // Closing the descriptor releases the lock.

private:
    explicit StoreLock(FileDescriptor fd) : fd_(std::move(fd)) {}
    FileDescriptor fd_;
};

Result<RegistryStore> load(const std::string& path) {
    if (!path_exists(path)) return RegistryStore{};
    auto text = read_file(path);
    if (!text) return fail(text.error());
    auto store = RegistryStore::parse(*text);
    if (!store) return fail(path + ": " + store.error());
    return store;
}

// Writes a temporary file next to the store and renames it over the store,
// so that a reader sees the old or the new content, never a torn one.
Result<void> save(const std::string& path, const RegistryStore& store) {
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    const std::string text = store.serialize();
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) return last_system_error();
    if (auto written = write_all(fd.get(), text.data(), text.size()); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const auto error = last_system_error_text();
        ::unlink(temp.c_str());
        return fail(error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const auto error = last_system_error_text();
        ::unlink(temp.c_str());
        return fail(error);
    }
    return {};
}

// One locked read-modify-write of the store.
Result<void> update(const std::string& key_path, const std::string& name,
                    const std::variant<std::string, std::uint32_t>* data) {
    auto path = store_path();
    if (!path) return fail(path.error());
    if (auto made = create_directories(parent_of(*path)); !made) return made;
    auto lock = StoreLock::acquire(*path);
    if (!lock) return fail(lock.error());
    auto store = load(*path);
    if (!store) return fail(store.error());
    auto& key = store->key(key_path);
    if (data != nullptr) RegistryStore::set(key, name, *data);
    return save(*path, *store);
}

}  // namespace

struct RegistryKey::Impl {
    std::string path;
};

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

Result<void> RegistryKey::set_string(std::string_view name, std::string_view text) {
    const std::variant<std::string, std::uint32_t> data{std::string(text)};
    return update(impl_->path, std::string(name), &data);
}

Result<void> RegistryKey::set_dword(std::string_view name, std::uint32_t value) {
    const std::variant<std::string, std::uint32_t> data{value};
    return update(impl_->path, std::string(name), &data);
}

Result<RegistryKey> create_hkcu_key(std::string_view sub_key) {
    if (!posix::is_storable_key_path(sub_key)) return fail(system_error_text(EINVAL));
    const std::string path(sub_key);
    if (auto created = update(path, {}, nullptr); !created) return fail(created.error());
    auto impl = std::make_unique<RegistryKey::Impl>();
    impl->path = path;
    return RegistryKey(std::move(impl));
}

}  // namespace orlune::platform
