// The message at the end of a repair: the end message, the report's figures
// and where the files lie, with buttons that open the target's folder and
// the report in the desktop's programs.
#pragma once

#include <QWidget>

#include "frontend/repair_summary.h"

namespace tabfix {

// Modal; returns once the user closed it.
void ShowSummary(QWidget* parent, const RepairSummary& summary);

}  // namespace tabfix
