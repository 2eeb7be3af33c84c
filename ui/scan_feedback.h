// What the window shows of a running scan: tree-pane rows as directories
// are reached, the statistics table and the rate twice a second, the
// directory being read, and the toolkit's pending events handled between
// entries so the window stays live.
#pragma once

#include <cstdint>

#include "core/scanner.h"

// Registers the window's feedback as the scan's observer (the main window
// calls it once it has its panes).
void scan_feedback_attach();
// The observer it registers, for scans that hear only part of it.
const ScanObserver *scan_feedback_observer();
// The status bar says that a scan was stopped with `read` nodes read.
void scan_feedback_say_stopped(uint32_t read);
