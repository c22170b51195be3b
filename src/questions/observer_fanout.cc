/*
 * Passes each event of a run, arguments unchanged, to the observers registered with add, in the
 * order they were added. The calls are direct, so one observer finishes before the next starts,
 * and with none added an event goes nowhere. The list holds plain pointers it does not own, so an
 * observer must outlive the last event.
 */
#include "questions/observer_fanout.h"

namespace kwz {

void ObserverFanout::onStep(RunPhase phase, std::string_view description) {
    for (auto* o : observers_) o->onStep(phase, description);
}

void ObserverFanout::onWarning(std::string_view code, std::string_view text) {
    for (auto* o : observers_) o->onWarning(code, text);
}

// Forwarded as an alert, since the inherited default would turn it into onWarning and observers
// that treat alerts apart would never see one.
void ObserverFanout::onAlert(std::string_view code, std::string_view text) {
    for (auto* o : observers_) o->onAlert(code, text);
}

void ObserverFanout::onQuestionRemoved(std::int32_t oldNumber) {
    for (auto* o : observers_) o->onQuestionRemoved(oldNumber);
}

void ObserverFanout::onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) {
    for (auto* o : observers_) o->onQuestionKept(oldNumber, newNumber);
}

void ObserverFanout::onFileDeleted(std::string_view dosName, std::string_view hostPath) {
    for (auto* o : observers_) o->onFileDeleted(dosName, hostPath);
}

void ObserverFanout::onFileRenamed(std::string_view fromDosName, std::string_view fromHostPath,
                                   std::string_view toDosName, std::string_view toHostPath) {
    for (auto* o : observers_) o->onFileRenamed(fromDosName, fromHostPath, toDosName, toHostPath);
}

void ObserverFanout::onQuestionTallied(const TallySummary& summary) {
    for (auto* o : observers_) o->onQuestionTallied(summary);
}

}  // namespace kwz
