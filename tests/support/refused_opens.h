#pragma once
// A file the system will not open for the process, as permissions refuse it
// (EACCES, EPERM: also for root, whom they never stop) or a failing disk does
// (EIO): a seccomp filter makes every open for reading only of something that
// is no folder fail with the chosen errno, and, when asked, every rename too,
// for the rest of the calling process. Only for a forked child
// (forked_child.h): the test process itself must keep the real calls.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

namespace qx::testing {

// Whether the filter is in place. `rename_errno` 0 leaves renames alone.
inline bool refuse_read_opens(int open_errno, int rename_errno = 0) {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
  constexpr unsigned kRename = SYS_rename;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
  constexpr unsigned kRename = SYS_renameat;  // no plain rename there
#else
  return false;
#endif
  // openat(dirfd, path, flags, mode): flags is argument 2. Reading only is
  // O_RDONLY, no bit at all of O_ACCMODE.
  constexpr auto kOpenFlags =
      static_cast<unsigned>(offsetof(struct seccomp_data, args) + 2 * sizeof(__u64));
  const auto refuse = [](int code) {
    return static_cast<unsigned>(SECCOMP_RET_ERRNO |
                                 (static_cast<unsigned>(code) & SECCOMP_RET_DATA));
  };
  const unsigned on_rename = rename_errno != 0 ? refuse(rename_errno) : SECCOMP_RET_ALLOW;
  struct sock_filter program[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      /* 2 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4),
      /* 5 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kOpenFlags),
      /* 6 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_ACCMODE | O_DIRECTORY, 1, 0),
      /* 7 */ BPF_STMT(BPF_RET | BPF_K, refuse(open_errno)),
      /* 8 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kRename, 3, 0),
      /* 10 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 2, 0),
      /* 11 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
      /* 12 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 13 */ BPF_STMT(BPF_RET | BPF_K, on_rename),
  };
  struct sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]),
                              program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace qx::testing
