// The table from method number to the method's record.
#ifndef REDUCT_DISPATCH_H
#define REDUCT_DISPATCH_H

#include <reduct/codec.h>

#include <array>

#include "entry/method_record.h"

namespace reduct {

// Indexed by method number 0..MAX_METHOD; an alias points at the record of
// the method whose coder it runs.
extern const std::array<const MethodRecord*, MAX_METHOD + 1> METHOD_TABLE;

}  // namespace reduct

#endif  // REDUCT_DISPATCH_H
