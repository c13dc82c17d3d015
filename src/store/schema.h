#pragma once

#include <QString>

namespace lavena {

class Store;

// Creates the three tables (and their indexes) of a new, empty database. The program itself never
// creates, alters or drops a table; only a new installation calls this.
void createSchema(Store& store);

}  // namespace lavena
