// The scripted operator: arrivals built and handed to the fake platform's
// script, in the order written. Owns no state of its own.
#include "support/scripted_operator.h"

#include <utility>

// Leaves kind at its default, Keys, and sets only the text and the time. A negative at_ms, such as
// the header's default of -1, makes Play treat the arrival as untimed.
Arrival KeysArrival(std::string_view keys, std::int64_t at_ms) {
  Arrival arrival;
  arrival.keys = std::string(keys);
  arrival.at_ms = at_ms;
  return arrival;
}

Arrival KeyArrival(Keystroke key, std::int64_t at_ms) {
  Arrival arrival;
  arrival.kind = Arrival::ExtendedKey;
  arrival.key = key;
  arrival.at_ms = at_ms;
  return arrival;
}

Arrival BreakArrival(std::int64_t at_ms) {
  Arrival arrival;
  arrival.kind = Arrival::BreakKey;
  arrival.at_ms = at_ms;
  return arrival;
}

Arrival SignalArrival(int signal, std::int64_t at_ms) {
  Arrival arrival;
  arrival.kind = Arrival::StopSignal;
  arrival.signal = signal;
  arrival.at_ms = at_ms;
  return arrival;
}

OperatorScript Typed(std::initializer_list<const char*> lines) {
  OperatorScript script;
  // Each line becomes an arrival of its own, left untimed. No line end is added, so a line that
  // needs Enter must carry it.
  for (const char* line : lines) script.push_back(KeysArrival(line));
  return script;
}

Arrival During(std::int64_t at_ms, const char* keys) { return KeysArrival(keys, at_ms); }

// Appends to the by-value a and returns it. The at_ms values of b are kept as they are, not
// shifted to follow those of a.
OperatorScript operator+(OperatorScript a, const OperatorScript& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void Play(FakePlatform& fake, const OperatorScript& script) {
  for (const Arrival& arrival : script) {
    const bool timed = arrival.at_ms >= 0;
    // Meaningful only when timed is true: an at_ms of -1 would wrap to 4294967295 here.
    const auto at = static_cast<std::uint32_t>(arrival.at_ms);
    switch (arrival.kind) {
      case Arrival::Keys:
        if (timed) {
          fake.TypeAt(at, arrival.keys);
        } else {
          fake.Type(arrival.keys);
        }
        break;
      case Arrival::ExtendedKey:
        if (timed) {
          fake.KeyAt(at, arrival.key);
        } else {
          fake.Key(arrival.key);
        }
        break;
      case Arrival::BreakKey:
        if (timed) {
          fake.Break(at);
        } else {
          fake.Break();
        }
        break;
      case Arrival::StopSignal:
        if (timed) {
          fake.StopSignal(arrival.signal, at);
        } else {
          fake.StopSignal(arrival.signal);
        }
        break;
    }
  }
}

void AnswerEveryWait(FakePlatform& fake, std::string keys, int times) {
  // The closure owns keys and its own countdown, so both outlive this call; mutable lets it lower
  // times.
  fake.on_wait = [keys = std::move(keys), times](FakePlatform& waiting) mutable {
    // A wait with events still pending uses up no answer. With times 2, the first two waits that
    // find nothing pending get keys and a third gets none.
    if (waiting.UndeliveredEvents() != 0 || times <= 0) return;
    --times;
    waiting.Type(keys);
  };
}
