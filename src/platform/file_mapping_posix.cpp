#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <utility>

#include "platform/file_mapping.h"

namespace quorlix::platform {

namespace {

// The guard's state, shared with the signal handler.
sigjmp_buf fault_return;
volatile std::sig_atomic_t guarding = 0;
const char* volatile guarded_begin = nullptr;
const char* volatile guarded_end = nullptr;
struct sigaction previous_bus_action {};

void on_bus_error(int signal, siginfo_t* info, void* /*context*/) {
  const char* address = static_cast<const char*>(info->si_addr);
  if (guarding != 0 && address >= guarded_begin && address < guarded_end) {
    guarding = 0;
    siglongjmp(fault_return, 1);
  }
  // Not a fault of the guarded range: put back what handled SIGBUS before and let the
  // faulting access run again under it.
  (void)::sigaction(signal, &previous_bus_action, nullptr);
}

// Kept apart from its caller so that no local of the caller lives across the jump.
bool run_until_fault(std::span<const char> bytes, void (*work)(std::span<const char>, void*),
                     void* context) {
  // The signal mask is saved and restored by the jump: SIGBUS is blocked while its
  // handler runs, and a blocked SIGBUS from a fault would end the process.
  if (sigsetjmp(fault_return, 1) != 0) return false;
  guarded_begin = bytes.data();
  guarded_end = bytes.data() + bytes.size();
  guarding = 1;
  work(bytes, context);
  guarding = 0;
  return true;
}

std::uint64_t file_size_or_zero(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_size < 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

std::optional<FileMapping> FileMapping::map(const ReadOnlyFile& file, std::uint64_t offset,
                                            std::size_t size) {
  if (file.handle_ == ReadOnlyFile::kNoHandle || size == 0 || offset > UINT64_MAX - size) {
    return std::nullopt;
  }
  const auto fd = static_cast<int>(file.handle_);
  const std::uint64_t end = offset + size;
  if (end > file_size_or_zero(fd)) return std::nullopt;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return std::nullopt;
  const auto lead = static_cast<std::size_t>(offset % static_cast<std::uint64_t>(page_size));
  if (size > SIZE_MAX - lead) return std::nullopt;
  // Pages come in by fault as they are touched: a fault maps a whole folio of the page
  // cache in one step, where loading them all at once walks the range page by page.
  void* base =
      ::mmap(nullptr, lead + size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset - lead));
  if (base == MAP_FAILED) return std::nullopt;
  return FileMapping(fd, base, lead, size, end);
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : fd_(other.fd_),
      base_(std::exchange(other.base_, nullptr)),
      lead_(other.lead_),
      size_(other.size_),
      end_(other.end_) {}

FileMapping::~FileMapping() {
  if (base_ != nullptr) (void)::munmap(base_, lead_ + size_);
}

bool FileMapping::read_guarded(void (*work)(std::span<const char>, void*), void* context) const {
  const std::span<const char> bytes(static_cast<const char*>(base_) + lead_, size_);
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &previous_bus_action) != 0) return false;
  const bool completed = run_until_fault(bytes, work, context);
  (void)::sigaction(SIGBUS, &previous_bus_action, nullptr);
  // A file cut short inside the last page leaves no fault, only zeros past its end.
  return completed && file_size_or_zero(fd_) >= end_;
}

}  // namespace quorlix::platform
