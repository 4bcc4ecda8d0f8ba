/*
 * Runs one poll loop over three descriptors: a wake pipe, the operator's input and the master of a
 * pseudo-terminal. Bytes from the master collect in a frame reader, and each complete request goes
 * to the emulator, whose framed answer is written back before the next request is taken. Typed and
 * posted commands pass through the same loop, because the descriptors and the reader have no lock:
 * while the loop runs, another thread changes the line by posting a command, not by calling plug()
 * or unplug() itself. The loop also runs with no line open and waits for a "plug" command.
 */
#include "device/serial/EmulatorLink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Longer than any request takes on the line at 9600 baud between two of its bytes.
constexpr int kQuietMs = 300;

// Best effort: a report that cannot be written is dropped, so a closed log never stops the line
// from being served.
void report(int fd, const std::string &line)
{
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // A blocking read returns as soon as one byte is there, with no timer between bytes.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

bool writeAll(int fd, const serial::Bytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // The master is non-blocking, so a full line gives EAGAIN. The poll waits up to 100 ms for
        // room instead of spinning, and the next write finds out whether there is any.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Lets a line ended by CR LF match a command: "card \r" becomes "card". A blank line becomes
// empty, which execute() accepts and ignores.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    const size_t first = s.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first);
}

} // namespace

EmulatorLink::EmulatorLink(IssuerEmulator &emulator, std::string linkPath)
    : m_emulator(emulator), m_link(std::move(linkPath))
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

EmulatorLink::~EmulatorLink()
{
    unplug();
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

bool EmulatorLink::plug(std::string *why)
{
    auto fail = [&](const std::string &what) {
        // The reason is taken before unplug(), whose system calls may change errno.
        if (why)
            *why = what + ": " + std::strerror(errno);
        unplug();
        return false;
    };
    // Plugging in twice is allowed: the old pair and its link go first, so no descriptor leaks.
    unplug();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0)
        return fail("no pseudo-terminal");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("the pseudo-terminal cannot be unlocked");
    const char *name = ::ptsname(m_master);
    if (!name)
        return fail("the pseudo-terminal has no name");
    m_slave = name;
    m_slaveFd = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveFd < 0)
        return fail("cannot open " + m_slave);
    // The slave's termios are the line's: raw, or the terminal layer would echo requests back,
    // turn CR into LF and hold bytes until a line ends. Wine sets its own on open; the master is
    // made raw as well so that nothing it passes is touched.
    if (!makeRaw(m_slaveFd) || !makeRaw(m_master))
        return fail("cannot make " + m_slave + " raw");
    if (!m_link.empty()) {
        struct stat st {};
        // lstat looks at the link itself, so one left dangling by an earlier pair still counts as
        // a link and is replaced. For anything else lstat has succeeded, so errno is set by hand
        // for fail() to report.
        if (::lstat(m_link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            return fail(m_link + " exists and is not a symbolic link");
        }
        const std::string temp = m_link + ".new";
        ::unlink(temp.c_str());
        // The link is made under a temporary name and renamed over the old one, so a program
        // opening it finds the old target or the new one, never a half-made link.
        if (::symlink(m_slave.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), m_link.c_str()) != 0) {
            ::unlink(temp.c_str());
            return fail("cannot make the link " + m_link);
        }
    }
    m_reader.clear();
    return true;
}

void EmulatorLink::unplug()
{
    if (m_master < 0 && m_slaveFd < 0)
        return;
    if (!m_link.empty()) {
        char target[4096];
        const ssize_t n = ::readlink(m_link.c_str(), target, sizeof target - 1);
        // The link is removed only while it still names this slave; one that has since been
        // pointed elsewhere stays. readlink adds no terminator, hence the explicit length.
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == m_slave)
            ::unlink(m_link.c_str());
    }
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveFd = m_master = -1;
    m_reader.clear();
}

void EmulatorLink::stop()
{
    // The flag is set before the wake-up. The other way round, the loop could wake, find the flag
    // still down and go back to sleep with nothing left to wake it. The empty command itself does
    // nothing.
    m_stop = true;
    post("");
}

void EmulatorLink::post(const std::string &command)
{
    if (m_wake[1] < 0)
        return;
    const std::string line = command + "\n";
    // A command is shorter than the pipe's atomic size: it arrives whole or not at all.
    (void)!::write(m_wake[1], line.data(), line.size());
}

bool EmulatorLink::execute(const std::string &command, int reportFd)
{
    SimulatedIssuer &issuer = m_emulator.issuer();
    if (command.empty())
        return true;
    if (command == "quit") {
        m_stop = true;
    } else if (command == "card") {
        // The card is made once; later "card" commands lay the same one down again.
        if (issuer.cardCount() == 0)
            issuer.addCard(MifareCard::Key{}, MifareCard::Key{});
        issuer.putCardOnReader(0);
        report(reportFd, "card 1 is on the reader");
    } else if (command == "off") {
        issuer.takeCardOff();
        report(reportFd, "the reader is empty");
    } else if (command == "unplug") {
        unplug();
        report(reportFd, "cable pulled");
    } else if (command == "plug") {
        std::string why;
        if (plug(&why))
            report(reportFd, "plugged in: " + m_slave + (m_link.empty() ? "" : " (link " + m_link + ")"));
        else
            report(reportFd, "cannot plug in: " + why);
    } else {
        report(reportFd, "unknown command \"" + command + "\" (card, off, unplug, plug, quit)");
        return false;
    }
    return true;
}

void EmulatorLink::serve(int reportFd)
{
    uint8_t buffer[4096];
    for (;;) {
        // Reads until EAGAIN, which relies on the master being non-blocking. Whole frames are then
        // answered in order, and an unfinished one stays in the reader for the next round.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            // EIO: nobody holds the slave. Ours is kept open, so this is the system's doing.
            report(reportFd, std::string("the line failed: ") + std::strerror(errno));
            // Closing the master also takes it out of the poll set; left open, the same error
            // could wake the loop over and over.
            unplug();
            return;
        }
        m_reader.feed(buffer, static_cast<size_t>(n));
    }
    while (std::optional<serial::Bytes> request = m_reader.next()) {
        const serial::Bytes answer = m_emulator.answer(*request);
        if (m_trace) {
            const uint8_t op = (*request)[0];
            // The operation number comes from the line, so it is checked against the table's range
            // before its name is looked up.
            report(reportFd, (op >= 1 && op <= deviceops::kOpCount
                                  ? std::string(deviceops::SpecOf(static_cast<deviceops::Op>(op)).name)
                                  : "operation " + std::to_string(op)) +
                                 (answer[0] == serial::kRefused ? ": refused" : "") + ", error code " +
                                 std::to_string(m_emulator.issuer().GetRecentErrCode()));
        }
        // The cable may have been pulled while the issuer worked on the request.
        if (m_master < 0 || !writeAll(m_master, serial::Frame(answer)))
            return;
    }
}

void EmulatorLink::run(int commandFd, int reportFd)
{
    std::string typed, posted;
    while (!m_stop) {
        // Built anew each round, since a command may have replaced or closed the master. poll
        // skips a negative descriptor, so a pulled cable or an ended input needs no special case.
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {commandFd, POLLIN, 0}, {m_master, POLLIN, 0}};
        // With no part held the wait has no limit. With one held, 300 ms without an event on any
        // of the three descriptors ends it; a typed command starts the time again.
        const int ready = ::poll(fds, 3, m_reader.holdsPart() ? kQuietMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            report(reportFd, std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (ready == 0) {
            // The library writes a request in one go: a part left this long is noise.
            m_reader.clear();
            report(reportFd, "a part of a frame dropped");
            continue;
        }
        // Runs each complete line and keeps the tail: "ca" then "rd\nof" runs "card" and holds
        // "of". Each source has its own held text, so halves of typed and posted commands never
        // join.
        auto lines = [&](int fd, std::string &held) {
            char chunk[256];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            held.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = held.find('\n')) != std::string::npos) {
                execute(trimmed(held.substr(0, end)), reportFd);
                held.erase(0, end + 1);
            }
            return true;
        };
        if (fds[0].revents & POLLIN)
            lines(m_wake[0], posted);
        // A closed pipe may report POLLHUP without POLLIN. The read then returns 0 and the
        // descriptor is dropped, or poll would return at once every time.
        if (fds[1].revents & (POLLIN | POLLHUP))
            if (!lines(commandFd, typed))
                commandFd = -1; // the operator's input ended: keep serving
        // A command run just above may have closed the master, so the events polled earlier are
        // not enough to go by.
        if (m_master >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            serve(reportFd);
    }
}
