// The connection to the server: a TCP socket, with TLS through OpenSSL when
// asked (the certificate checked against the system's trusted store, plus a
// file of the user's when given, and against the server's name). Lines in
// are cut at LF; lines out pass SendLine, the one place that writes to the
// socket, which refuses any line with a CR, LF or NUL in it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace irc {

// Bytes into lines without their CR LF. A line longer than any the server
// may send is kept only up to that length (and then refused by the parser);
// the rest of it is passed over, so memory stays bounded. Pure.
class LineSplitter {
public:
    void Feed(std::string_view bytes, std::vector<std::string>& lines);
    static constexpr std::size_t kKept = 8191 + 512;

private:
    std::string partial_;
    bool skipping_ = false;
};

struct Endpoint {
    std::string host;
    int port = 0;
    bool tls = false;
    bool verify = true;
    std::string caFile;  // trusted beside the system's store
};

class Connection {
public:
    // Connects (and shakes hands) within `timeoutMs`; a byte readable on
    // `stopFd` (-1: none) gives up at once. Nothing, with the reason, on
    // failure: a refused connection, an untrusted certificate, a name that
    // is not the certificate's.
    static std::unique_ptr<Connection> Open(const Endpoint& endpoint, int timeoutMs, int stopFd, std::string& problem);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }
    // Reads what is there now (never blocks) into `lines`. False when the
    // server closed the connection or it broke (`problem` says how).
    bool Read(std::vector<std::string>& lines, std::string& problem);
    // Whether TLS holds bytes already read from the socket.
    bool Pending() const;
    // Writes `line` and CR LF, waiting at most a few seconds for room. False
    // (nothing written) when the line is not safe to send, or when the
    // connection broke.
    bool SendLine(std::string_view line, std::string& problem);

private:
    Connection() = default;
    int fd_ = -1;
    struct Tls;
    std::unique_ptr<Tls> tls_;
    LineSplitter splitter_;
};

}  // namespace irc
