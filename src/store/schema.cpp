#include "store/schema.h"

#include <QStringList>

#include "store/store.h"

namespace lavena {

void createSchema(Store& store) {
    // Dates and times are text in the forms "YYYY-MM-DD" and "HH:MM:SS"; prices are text exactly as
    // typed or as written at exit. AUTOINCREMENT keeps keys growing even across deleted rows.
    const QStringList statements = {
        QStringLiteral(
            "create table tqueue (_id integer primary key autoincrement, fdate_in text, ftime_in text, "
            "fdate_out text, ftime_out text, fphonenumber varchar(52), fposttype integer, "
            "ftarif integer, fcena text)"),
        QStringLiteral("create table ttarifs (_id integer primary key autoincrement, fdescr varchar(400), "
                       "fcena text)"),
        QStringLiteral(
            "create table tsystem (_id integer primary key autoincrement, fnamefileimage1 varchar(1440), "
            "fnamefileimage2 varchar(1440), ftime1 integer, ftime2 integer, ftarif1 integer, "
            "ftarif0 integer, fkolposts integer)"),
        QStringLiteral("create index tqueue_fdate_in on tqueue (fdate_in)"),
        QStringLiteral("create index tqueue_fdate_out on tqueue (fdate_out)"),
        QStringLiteral("create index tqueue_fphonenumber on tqueue (fphonenumber)"),
    };
    for (const QString& sql : statements)
        store.execute(sql);
}

}  // namespace lavena
