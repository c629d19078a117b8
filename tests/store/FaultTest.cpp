#include "FileIo.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

namespace patapata {
namespace {} // namespace
} // namespace patapata
