#pragma once

#include "DSStore/Basics.hpp"
#include "DSStore/Record.hpp"

namespace tarvo::dsstore {

/// The bytes of one record as a node holds it: name length and UTF-16 name, type code, data
/// type code and payload. Fails with StoreError::writeFailed when a field has no encoding.
class RecordEncoder {
public:
    static Bytes encode(const Record& record);
};

} // namespace tarvo::dsstore
