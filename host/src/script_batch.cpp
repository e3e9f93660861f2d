#include "orlune/host/script_batch.h"

#include <utility>

namespace orlune::host {

void ScriptBatch::add(std::string_view script) {
    // Each script runs even if one before it throws; the error is rethrown
    // on its own, as it would have been when run alone. The line break keeps
    // a script ending in a line comment from swallowing the closing brace.
    waiting_ += "try{";
    waiting_ += script;
    waiting_ += "\n}catch(e){setTimeout(function(){throw e;});}\n";
    ++waiting_count_;
}

std::optional<std::string> ScriptBatch::take() {
    if (on_its_way_ || waiting_count_ == 0) return std::nullopt;
    on_its_way_ = true;
    waiting_count_ = 0;
    return std::exchange(waiting_, std::string());
}

void ScriptBatch::reset() {
    waiting_.clear();
    waiting_count_ = 0;
    on_its_way_ = false;
}

}  // namespace orlune::host
