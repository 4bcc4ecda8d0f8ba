// The processes of this machine as /proc lists them, for tests that check what a host left behind.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessInfo {
    pid_t pid = 0;
    char state = 0; // 'Z' for a zombie
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process whose entry `keep` accepts.
template <class Keep> std::vector<ProcessInfo> ListProcesses(Keep keep)
{
    std::vector<ProcessInfo> found;
    DIR *d = ::opendir("/proc");
    while (dirent *e = d ? ::readdir(d) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold blanks and parentheses of its own.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        ProcessInfo p;
        p.pid = pid;
        long parent = 0, group = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &p.state, &parent, &group) != 3)
            continue;
        p.parent = static_cast<pid_t>(parent);
        p.group = static_cast<pid_t>(group);
        if (keep(p))
            found.push_back(p);
    }
    if (d)
        ::closedir(d);
    return found;
}
