/*
 * Opens a TCP socket to the server, wraps it in TLS when the endpoint asks for it, and then
 * carries text lines both ways. Open tries the resolved addresses, then runs the handshake, with
 * one deadline for both. The socket stays non-blocking afterwards, so waits for readiness go
 * through WaitFor and the call that could not proceed is tried again. Read hands what has arrived
 * to the LineSplitter, which keeps an unfinished line until a later Read brings its LF.
 */
#include "irc/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "irc/outgoing.h"

namespace irc {

// Unfinished input stays in partial_ between calls, so a line may be split anywhere, even between
// CR and LF. An empty line is passed on as an empty string.
void LineSplitter::Feed(std::string_view bytes, std::vector<std::string>& lines) {
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        if (!skipping_) {
            // partial_ never grows past kKept, so this subtraction cannot wrap. With 8700 bytes
            // held and a piece of 10, room is 3: three bytes are kept and skipping_ drops the rest
            // up to the next LF.
            const std::size_t room = kKept - partial_.size();
            partial_.append(piece.substr(0, room));
            if (piece.size() > room) skipping_ = true;
        }
        if (nl == std::string_view::npos) break;
        // A line that was cut short has lost its real end, so a CR that happens to be last there
        // is data and stays.
        if (!skipping_ && !partial_.empty() && partial_.back() == '\r') partial_.pop_back();
        lines.push_back(std::move(partial_));
        // A moved-from string has no promised content, so it is cleared before the next line
        // starts in it.
        partial_.clear();
        skipping_ = false;
        bytes.remove_prefix(nl + 1);
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as "wait for ever". Once the deadline has
// passed, 0 makes poll look once and return.
int MillisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on fd until the deadline; false on time-out or a stop.
bool WaitFor(int fd, short events, Clock::time_point deadline, int stopFd, std::string& problem) {
    // An interrupted poll starts again with the time that is left, so signals do not stretch the
    // deadline.
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, stopFd >= 0 ? 2 : 1, MillisLeft(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            problem = "timed out";
            return false;
        }
        // Tested before success is reported, so a stop wins even when fd is ready too. The byte is
        // not read here and stays in stopFd for others to see.
        if (stopFd >= 0 && (fds[1].revents & POLLIN)) {
            problem = "stopped";
            return false;
        }
        // Also reached when poll reports only an error or hang-up on fd; the caller learns which
        // from its next call on the socket.
        return true;
    }
}

// Empties OpenSSL's per-thread error queue, oldest entry first, so nothing is left over to confuse
// a later call.
std::string SslErrors() {
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "TLS failed" : text;
}

// Returns a connected descriptor that the caller must close, or -1 with `problem` set. Addresses
// are tried in the resolver's order, and only the last failure is reported.
int ConnectTcp(const Endpoint& endpoint, Clock::time_point deadline, int stopFd, std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    const int rc = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        problem = "cannot find " + endpoint.host + ": " + ::gai_strerror(rc);
        return -1;
    }
    std::string last = "no address";
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = std::strerror(errno);
            continue;
        }
        // On a non-blocking socket EINPROGRESS means the attempt has begun, not failed; its
        // outcome is known once the socket becomes writable.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            last = std::strerror(errno);
            ::close(fd);
            fd = -1;
            continue;
        }
        std::string why;
        if (!WaitFor(fd, POLLOUT, deadline, stopFd, why)) {
            last = why;
            ::close(fd);
            fd = -1;
            // A stop ends the whole attempt, while a time-out or refusal only moves on to the next
            // address.
            if (why == "stopped") break;
            continue;
        }
        // Writable means the attempt is over, not that it worked. SO_ERROR holds the result, 0 for
        // a connection made.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            last = std::strerror(error);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) problem = "cannot connect to " + endpoint.host + " port " + port + ": " + last;
    return fd;
}

bool IsIpAddress(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

struct Connection::Tls {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    // Either pointer may still be null when Open gives up halfway.
    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
    }
};

// The TLS goodbye needs the socket, so it is sent before the descriptor is closed. SSL_set_fd
// leaves the descriptor's ownership here, hence the separate close.
Connection::~Connection() {
    if (tls_ && tls_->ssl) SSL_shutdown(tls_->ssl);
    tls_.reset();
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Connection> Connection::Open(const Endpoint& endpoint, int timeoutMs, int stopFd, std::string& problem) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // From here each early return destroys `c`, which frees whatever has been set up so far,
    // including the socket.
    std::unique_ptr<Connection> c(new Connection);
    c->fd_ = ConnectTcp(endpoint, deadline, stopFd, problem);
    if (c->fd_ < 0) return nullptr;
    const int on = 1;
    ::setsockopt(c->fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(c->fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (!endpoint.tls) return c;

    c->tls_ = std::make_unique<Tls>();
    Tls& t = *c->tls_;
    ERR_clear_error();
    t.context = SSL_CTX_new(TLS_client_method());
    if (!t.context) {
        problem = "TLS cannot start: " + SslErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(t.context, TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(t.context) != 1) {
        problem = "the system's trusted certificates cannot be read: " + SslErrors();
        return nullptr;
    }
    // Adds to the store that already holds the system's certificates; it does not replace them.
    if (!endpoint.caFile.empty() && SSL_CTX_load_verify_locations(t.context, endpoint.caFile.c_str(), nullptr) != 1) {
        problem = "the certificates in " + endpoint.caFile + " cannot be read: " + SslErrors();
        return nullptr;
    }
    // Must come before SSL_new, which copies the context's verify mode into the new session.
    SSL_CTX_set_verify(t.context, endpoint.verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    t.ssl = SSL_new(t.context);
    if (!t.ssl || SSL_set_fd(t.ssl, c->fd_) != 1) {
        problem = "TLS cannot start: " + SslErrors();
        return nullptr;
    }
    // The server name extension carries host names only, so an address literal is not sent in it.
    if (!IsIpAddress(endpoint.host)) SSL_set_tlsext_host_name(t.ssl, endpoint.host.c_str());
    // A valid chain alone would accept a certificate issued for some other host. The expected name
    // or address is set before the handshake, so that a mismatch makes the handshake itself fail.
    // The flag turns away wildcards that cover part of a label, such as "irc*.example.org".
    if (endpoint.verify) {
        X509_VERIFY_PARAM* param = SSL_get0_param(t.ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const int set = IsIpAddress(endpoint.host) ? X509_VERIFY_PARAM_set1_ip_asc(param, endpoint.host.c_str())
                                                   : X509_VERIFY_PARAM_set1_host(param, endpoint.host.c_str(), 0);
        if (set != 1) {
            problem = "TLS cannot check the name " + endpoint.host;
            return nullptr;
        }
    }
    while (true) {
        // SSL_get_error also looks at the error queue, so a stale entry could make a plain "try
        // again" look like a failure.
        ERR_clear_error();
        const int rc = SSL_connect(t.ssl);
        if (rc == 1) break;
        const int error = SSL_get_error(t.ssl, rc);
        std::string why;
        // The handshake takes several round trips. OpenSSL says which direction it is waiting for,
        // and the same call is repeated once that is ready.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(c->fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, stopFd, why)) {
                problem = "TLS handshake with " + endpoint.host + ": " + why;
                return nullptr;
            }
            continue;
        }
        const long verdict = SSL_get_verify_result(t.ssl);
        if (verdict != X509_V_OK) {
            problem = "the server's certificate is refused: " + std::string(X509_verify_cert_error_string(verdict));
            if (verdict == X509_V_ERR_HOSTNAME_MISMATCH || verdict == X509_V_ERR_IP_ADDRESS_MISMATCH)
                problem += " (it is not made out to " + endpoint.host + ")";
            else
                problem += " (give the issuer's certificate with tls-ca if you trust it)";
        } else {
            problem = "TLS handshake with " + endpoint.host + " failed: " + SslErrors();
        }
        return nullptr;
    }
    return c;
}

// Such bytes no longer show up in poll on the descriptor, so a caller that waits only on fd()
// could leave them unread.
bool Connection::Pending() const { return tls_ && SSL_pending(tls_->ssl) > 0; }

// Lines completed before a failure are already in `lines` when this returns false, so they can
// still be handled.
bool Connection::Read(std::vector<std::string>& lines, std::string& problem) {
    char buffer[16384];
    while (true) {
        ssize_t n;
        if (tls_) {
            ERR_clear_error();
            const int rc = SSL_read(tls_->ssl, buffer, sizeof buffer);
            if (rc <= 0) {
                const int error = SSL_get_error(tls_->ssl, rc);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
                if (error == SSL_ERROR_ZERO_RETURN) problem = "the server closed the connection";
                else if (error == SSL_ERROR_SYSCALL && errno != 0) problem = std::strerror(errno);
                else if (error == SSL_ERROR_SYSCALL) problem = "the server closed the connection";
                else problem = SslErrors();
                return false;
            }
            n = rc;
        } else {
            n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n < 0) {
                problem = std::strerror(errno);
                return false;
            }
            if (n == 0) {
                problem = "the server closed the connection";
                return false;
            }
        }
        splitter_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), lines);
        // A full buffer suggests that more is waiting, so the loop reads again. A short read with
        // nothing held by TLS ends it.
        if (static_cast<std::size_t>(n) < sizeof buffer && !Pending()) return true;
    }
}

bool Connection::SendLine(std::string_view line, std::string& problem) {
    if (!SafeToSend(line, problem)) {
        problem = "not sent (" + problem + ")";
        return false;
    }
    std::string bytes(line);
    bytes += "\r\n";
    // One deadline covers the whole line, however many partial writes it takes.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (tls_) {
            ERR_clear_error();
            // OpenSSL wants a repeated write to offer the same data. That holds here, because `at`
            // moves only after success and `bytes` does not change.
            const int rc = SSL_write(tls_->ssl, bytes.data() + at, static_cast<int>(bytes.size() - at));
            if (rc > 0) {
                at += static_cast<std::size_t>(rc);
                continue;
            }
            const int error = SSL_get_error(tls_->ssl, rc);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                problem = SslErrors();
                return false;
            }
            // A TLS write may have to read first, so the direction comes from OpenSSL. No stop
            // descriptor is watched here.
            if (!WaitFor(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, -1, problem)) return false;
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd_, POLLOUT, deadline, -1, problem)) return false;
        } else {
            problem = std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace irc
