#pragma once

namespace qov {

// Named one-shot waits; the waits land with the scheduler.
class QOVCo {
public:
    // Forgets all pending names.
    static void Reset();
};

}  // namespace qov
