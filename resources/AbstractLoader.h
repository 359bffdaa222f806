#pragma once

#include <string>

namespace qov {

// Base of the shared, reference-counted loaders. So far it holds the class-wide collection
// choice that the core's start services write and the collection reads.
class AbstractLoader {
public:
    // "A", "B" or "C": the collection strategy; any other value collects nothing.
    static inline std::string GCStrategy = "A";
};

}  // namespace qov
