// The scripted operator: what an operator does at the keyboard during an
// in-process run, as a list of arrivals played onto FakePlatform, for the
// tests, the conversion fuzz target and the benchmarks alike. Owns no
// state: a script, once played, lives in the fake.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/fake_platform.h"

// One arrival of the script.
struct Arrival {
  enum Kind { Keys, ExtendedKey, BreakKey, StopSignal } kind = Keys;
  std::string keys;         // Keys: typed together, as FakePlatform::Type takes them
  Keystroke key;            // ExtendedKey: character 0 and a scan code, or any other keystroke
  int signal = 0;           // StopSignal: SIGTERM, SIGHUP
  std::int64_t at_ms = -1;  // below 0: at the next wait for input; else on the virtual clock
};

using OperatorScript = std::vector<Arrival>;

// Keys typed together, at the next wait for input or at at_ms.
Arrival KeysArrival(std::string_view keys, std::int64_t at_ms = -1);
// An extended key, at the next wait for input or at at_ms.
Arrival KeyArrival(Keystroke key, std::int64_t at_ms = -1);
// The break key, at the next wait for input or at at_ms.
Arrival BreakArrival(std::int64_t at_ms = -1);
// A stop signal, at the next wait for input or at at_ms.
Arrival SignalArrival(int signal, std::int64_t at_ms = -1);

// Each line typed at its own prompt.
OperatorScript Typed(std::initializer_list<const char*> lines);
// Keys that arrive when the virtual clock reaches at_ms (type-ahead).
Arrival During(std::int64_t at_ms, const char* keys);
// a, then b.
OperatorScript operator+(OperatorScript a, const OperatorScript& b);

// Gives every arrival of script to fake, in order.
void Play(FakePlatform& fake, const OperatorScript& script);

// Once the script has no arrival left, types keys at each wait for input, at
// most times times: an operator who answers whatever else is asked.
void AnswerEveryWait(FakePlatform& fake, std::string keys, int times);
