#pragma once

#include "store/store.h"

namespace lavena {

// Creates the three tables (and their indexes) of a new, empty database. The program itself never
// creates, alters or drops a table; only a new installation calls this.
inline void createSchema(Store& store) {
    store.createSchema();
}

}  // namespace lavena
