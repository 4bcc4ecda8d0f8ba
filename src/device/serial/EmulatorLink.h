// The issuer emulator's end of a pseudo-terminal: the master side, in raw mode, serving the
// requests of the serial test library that Wine runs on the slave side (a COM port mapped to the
// slave, or to a symbolic link to it). Pulling the cable closes the pair; plugging it in again
// makes a new pair and moves the link, so a port map naming the link finds the issuer again.
// Linux only.
#pragma once

#include <atomic>
#include <string>

#include "device/serial/IssuerEmulator.h"

class EmulatorLink {
  public:
    // `linkPath` may be empty: the slave's own name is then the only way to the line.
    EmulatorLink(IssuerEmulator &emulator, std::string linkPath);
    ~EmulatorLink();
    EmulatorLink(const EmulatorLink &) = delete;
    EmulatorLink &operator=(const EmulatorLink &) = delete;

    // A new pseudo-terminal pair, raw on both ends, with the link pointing at its slave. False,
    // with the reason, when the system gives none or the link cannot be made (an existing file
    // that is not a symbolic link is never replaced).
    bool plug(std::string *why);
    // Closes both ends and removes the link: the other side's next read or write fails.
    void unplug();
    bool plugged() const { return m_master >= 0; }
    const std::string &slavePath() const { return m_slave; }
    const std::string &linkPath() const { return m_link; }

    // Serves requests until stop(). `commandFd` (or -1) carries text lines an operator types:
    // "card" lays the first card on the reader, "off" takes it off, "unplug", "plug", "quit".
    // Each line's effect and any failure are written to `reportFd` (or nowhere with -1).
    void run(int commandFd = -1, int reportFd = -1);
    // From any thread: run() returns once it has seen this.
    void stop();
    // Whatever the loop's thread runs between requests: a command as a line would give it.
    // Thread-safe; the command is carried out by the loop.
    void post(const std::string &command);
    // Each request's operation and the issuer's error code after it, written to the report.
    void setTrace(bool on) { m_trace = on; }

  private:
    bool execute(const std::string &command, int reportFd);
    void serve(int reportFd);

    IssuerEmulator &m_emulator;
    std::string m_link;
    std::string m_slave;
    int m_master = -1;
    int m_slaveFd = -1; // kept open, so the master never reads a hang-up between the library's opens
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    bool m_trace = false;
    serial::FrameReader m_reader;
};
