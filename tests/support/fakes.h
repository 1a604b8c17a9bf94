// Control over the fakes that test executables link in place of the platform's outside world.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Thrown by the fake ExitProcess: the run has ended with `exitCode`.
struct ProcessEnded {
  int exitCode;
};

// The keys the fake console keyboard delivers, in order; once they are used up it answers that
// no key can come.
void ScriptConsoleKeys(std::vector<int> keys);
int ConsoleKeysRead();

// The fake clock: a fixed calendar time, a frequency, and a counter that moves on by
// `counterStep` at every query.
void SetFakeCalendarTime(std::int64_t secondsSince1970);
void SetFakePerformanceCounter(std::int64_t frequency, std::int64_t counterStep);

// Sets the fake transport to local servers, which knows no server; linking the fakes sets it.
void UseFakeLocalServers();

// Called whenever the last CoUninitialize closes the local-server connections.
void OnLocalServerConnectionsClosed(std::function<void()> observer);

// The entries sent to the fake system journal, each as its "NAME=value" fields, in the order
// they were sent; and an observer called as each one arrives.
const std::vector<std::vector<std::string>>& JournalEntriesSent();
void ForgetJournalEntries();
void OnJournalEntrySent(std::function<void()> observer);
