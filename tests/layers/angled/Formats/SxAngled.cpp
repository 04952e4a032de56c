#include <vector>
#include <QtCore/QString>
#include <Image/Core/SxImage.h>
#include <Document/Document.h>
