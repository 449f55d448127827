// Windows: the process list comes from a Toolhelp32 snapshot, the rest from
// the process's own handle, and the listening sockets from the IP helper's
// table with their owners.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "device/process_info.h"

namespace lumaro {

namespace {

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) ::CloseHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
};

std::string narrow(const wchar_t* text, size_t size) {
    if (size == 0) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
    return out;
}

// Whether the system lists process pid now.
bool listed(ProcessId pid) {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.h, &entry); more; more = ::Process32NextW(snapshot.h, &entry))
        if (entry.th32ProcessID == pid) return true;
    return false;
}

// A handle of a process that still runs; none when it has ended or may not
// be opened. An ended process whose handle someone still holds is no longer
// listed as running, like a zombie on Linux.
HANDLE open_running(ProcessId pid, DWORD access) {
    if (pid == 0) return nullptr;
    HANDLE h = ::OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!h) return nullptr;
    DWORD code = 0;
    if (!::GetExitCodeProcess(h, &code) || code != STILL_ACTIVE || ::WaitForSingleObject(h, 0) != WAIT_TIMEOUT) {
        ::CloseHandle(h);
        return nullptr;
    }
    return h;
}

// The owners of the TCP sockets listening on port, for one address family.
bool listening_owners(ULONG family, uint16_t port, std::vector<DWORD>& owners) {
    DWORD size = 0;
    std::vector<char> table;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between asking its size and reading it.
    for (int tries = 0; result == ERROR_INSUFFICIENT_BUFFER && tries < 4; ++tries) {
        table.resize(size);
        result = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                       TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (result != NO_ERROR) return false;
    const u_short wanted = ::htons(port);
    if (family == AF_INET) {
        auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i)
            if (static_cast<u_short>(rows->table[i].dwLocalPort) == wanted) owners.push_back(rows->table[i].dwOwningPid);
    } else {
        auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i)
            if (static_cast<u_short>(rows->table[i].dwLocalPort) == wanted) owners.push_back(rows->table[i].dwOwningPid);
    }
    return true;
}

}  // namespace

ProcessId own_process_id() { return ::GetCurrentProcessId(); }

std::optional<std::string> process_command_line(ProcessId pid) {
    if (!listed(pid)) return std::nullopt;
    Handle process(open_running(pid, 0));
    if (!process) return std::nullopt;
    // The path of the executable is what the system tells without reading
    // the other process's memory; a wrapper handing over to the real server
    // changes it as surely as it changes a command line.
    wchar_t path[32768];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!::QueryFullProcessImageNameW(process.h, 0, path, &size) || size == 0) return std::nullopt;
    return narrow(path, size) + '\0';
}

bool process_runs(ProcessId pid, const std::filesystem::path& executable) {
    // A process of another user cannot be opened for its image name without
    // rights we do not ask for: it is not ours.
    if (!listed(pid)) return false;
    Handle process(open_running(pid, 0));
    if (!process) return false;
    wchar_t path[32768];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!::QueryFullProcessImageNameW(process.h, 0, path, &size) || size == 0) return false;
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(std::wstring(path, size)), executable, ec) && !ec;
}

std::optional<uint64_t> process_start_time(ProcessId pid) {
    Handle process(open_running(pid, 0));
    if (!process) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process.h, &created, &exited, &kernel, &user)) return std::nullopt;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool kill_process(ProcessId pid, std::chrono::milliseconds limit) {
    if (pid == 0) return false;
    Handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // No such process (any more).
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    if (::WaitForSingleObject(process.h, 0) == WAIT_OBJECT_0) return true;
    if (!::TerminateProcess(process.h, 1) && ::WaitForSingleObject(process.h, 0) != WAIT_OBJECT_0) return false;
    const DWORD ms = limit.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
    return ::WaitForSingleObject(process.h, ms) == WAIT_OBJECT_0;
}

std::optional<bool> process_listens_on(ProcessId pid, uint16_t port) {
    std::vector<DWORD> owners;
    bool readable = listening_owners(AF_INET, port, owners);
    readable = listening_owners(AF_INET6, port, owners) || readable;
    if (!readable || owners.empty()) return std::nullopt;
    bool unknown = false;
    for (DWORD owner : owners) {
        if (owner == pid) return true;
        // Id 0 (the idle process) never listens: it is how wine says it
        // does not know the owner.
        unknown = unknown || owner == 0;
    }
    if (unknown) return std::nullopt;
    return false;
}

}  // namespace lumaro
