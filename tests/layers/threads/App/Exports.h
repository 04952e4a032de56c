#include <QThreadPool>
