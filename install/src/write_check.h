#pragma once
// The check before extraction's first write (see extract_package).

#include <string_view>
#include <vector>

#include "lock_patience.h"
#include "orlune/common/result.h"
#include "orlune/common/run_log.h"
#include "orlune/install/extract.h"
#include "package_writes.h"

namespace orlune {

// Goes through the targets in order as the extraction will, without
// writing: each folder on the way that exists is looked at, and each file
// whose folder exists is opened for writing with access.probe (waiting out
// locks). Folders and files below a folder that does not exist yet are not
// looked at. Fails with the error the extraction would give for the first
// target it would fail on, after a log line naming the file; logs what it
// found there and how long it took.
Result<void> check_before_writing(std::string_view location,
                                  const std::vector<EntryTarget>& targets, const FileAccess& access,
                                  LockPatience& patience, RunLog& log);

}  // namespace orlune
