#pragma once

#include <string>

// The analytics-event client. A session starts once per process with the
// app's API key (20 upper-case letters and digits; any other key starts no
// session); events are logged by name, from any thread, and recorded with
// or without a session, so a run without a key can still be checked. Every event
// is appended at once, as one JSON object per line, to the record file:
//   {"time": <seconds on the main run loop's clock>, "event": "<name>"}
// The file is $TAVRO_ANALYTICS_LOG, or "analytics.jsonl" in the per-user
// folder. Each line is one write to a file opened for appending, so a line
// is on disk before a crash ends the process. The API key is never written
// anywhere.
class Analytics {
public:
    // True for a key of the form a session takes: 20 upper-case letters and
    // digits.
    static bool isValidApiKey(const std::string& key);
    // False (and nothing recorded) for a key of the wrong form or a second
    // start.
    static bool startSession(const std::string& apiKey);
    static void logEvent(const std::string& name);

    static bool hasSession();
    static std::string recordPath();
    static void setRecordPath(const std::string& path);
    // Forgets the session (tests of a new launch).
    static void reset();
};
