/*
 * Translates errno values into socket error numbers, gives each number its text and throws them as
 * exceptions. RaiseLastSocketError reads errno, SocketErrorFromErrno maps it through
 * kErrnoMappings, and RaiseSocketError throws EIdNotASocket for 10038 or EIdSocketError otherwise,
 * whose message FormatSocketError builds from the number and SocketErrorText. Both tables are
 * searched linearly, entry by entry.
 */
#include "IdException.h"

#include <cerrno>
#include <cstdio>

namespace {

struct TErrorText {
  int Number;
  const char* Text;
};

// Searched by SocketErrorText; a number missing from this table gets an empty text.
constexpr TErrorText kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Buffer fault."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

struct TErrnoMapping {
  int Errno;
  int Number;
};

// Several errno values may share one number, for example EACCES and EPERM both give 10013; the
// first matching entry wins.
constexpr TErrnoMapping kErrnoMappings[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    // A send on a connection that is shut down: the same meaning as 10058.
    {EPIPE, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
};

// For 10061 the message is "Socket Error # 10061\r\nConnection refused."; snprintf cuts anything
// past 159 characters instead of writing beyond the buffer.
std::string FormatSocketError(int AErrorNumber) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "Socket Error # %d\r\n%s", AErrorNumber,
                SocketErrorText(AErrorNumber));
  return buffer;
}

}  // namespace

EIdSocketError::EIdSocketError(int AErrorNumber)
    : EIdException(FormatSocketError(AErrorNumber)), FLastError(AErrorNumber) {}

const char* SocketErrorText(int AErrorNumber) {
  for (const auto& entry : kErrorTexts)
    if (entry.Number == AErrorNumber) return entry.Text;
  return "";
}

int SocketErrorFromErrno(int AErrno) {
  // EWOULDBLOCK is tested apart from the table because it may equal EAGAIN; tested first, either
  // value gives 10035.
  if (AErrno == EWOULDBLOCK) return 10035;
  for (const auto& entry : kErrnoMappings)
    if (entry.Errno == AErrno) return entry.Number;
  // An errno with no mapping is returned unchanged, so SocketErrorText later gives an empty text
  // for it.
  return AErrno;
}

void RaiseSocketError(int AErrorNumber) {
  // 10038 gets an exception type of its own, so callers can catch a non-socket error apart from
  // the other socket errors.
  if (AErrorNumber == 10038) throw EIdNotASocket(AErrorNumber);
  throw EIdSocketError(AErrorNumber);
}

void RaiseLastSocketError() {
  // errno must still hold the failing call's value here; any call in between that sets errno
  // changes the error raised.
  RaiseSocketError(SocketErrorFromErrno(errno));
}
