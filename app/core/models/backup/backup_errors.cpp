#include "app/core/models/backup/backup_errors.h"

#include <exception>

#include "app/services/db/db_errors.h"
#include "app/services/db/store/store_error.h"

namespace corvane::app::backup {

QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BackupError& e) {
    return e.message();
  } catch (const db::FormatError& e) {
    return e.message();
  } catch (const db::FileSystemError& e) {
    return e.message();
  } catch (const db::InvalidArgumentError& e) {
    return e.message();
  } catch (const db::store::DatabaseError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace corvane::app::backup
