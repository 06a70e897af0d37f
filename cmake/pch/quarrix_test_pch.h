// The library headers plus the test framework, shared by every test binary.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarrix_pch.h"
