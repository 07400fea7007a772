// The reader of configuration record files (config load) over any text, on a
// small stack: it never throws and never recurses once per level of nesting;
// a file is a record or a few short refusals; and a record it accepts reads
// back byte for byte from the JSON that config save writes for it.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include <pthread.h>

#include "tools/cli/files/json_input.h"
#include "tools/cli/files/record_fields.h"
#include "tools/cli/output/json_output.h"

namespace {

using korvalith::cli::CheckedRecord;
using korvalith::cli::CheckRecordDocument;

// Far less than a thread's usual 8 MiB: a reader that recursed once per
// level would run out of it after a few hundred levels.
constexpr std::size_t kStackSize = 128 * 1024;

void Require(bool holds) {
    if (!holds) std::abort();
}

void CheckReader(const std::string& text) {
    nlohmann::json document;
    if (const auto error = korvalith::cli::ParseJsonText(text, document)) {
        Require(!error->empty() && error->size() < 300);
        return;
    }
    const CheckedRecord checked = CheckRecordDocument(document);
    Require(checked.record.has_value() == checked.refusals.empty());
    if (!checked.record) {
        Require(checked.refusals.size() < 30);
        for (const std::string& refusal : checked.refusals) Require(refusal.size() < 300);
        return;
    }
    const std::string saved =
        korvalith::cli::JsonText(korvalith::cli::RecordToJson(*checked.record));
    nlohmann::json again;
    Require(!korvalith::cli::ParseJsonText(saved, again));
    const CheckedRecord back = CheckRecordDocument(again);
    Require(back.record && *back.record == *checked.record);
    Require(korvalith::cli::JsonText(korvalith::cli::RecordToJson(*back.record)) == saved);
}

void* RunCheck(void* text) {
    CheckReader(*static_cast<const std::string*>(text));
    return nullptr;
}

void OnSmallStack(const std::string& text) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    Require(pthread_attr_setstacksize(&attributes, kStackSize) == 0);
    pthread_t thread;
    Require(pthread_create(&thread, &attributes, RunCheck, const_cast<std::string*>(&text)) == 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OnSmallStack(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
