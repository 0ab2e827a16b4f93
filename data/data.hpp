#pragma once
// Test data: the buffers, where their bytes come from, and who makes them.

#include "data/data_fingerprint.hpp"
#include "data/data_naming.hpp"
#include "data/data_shape.hpp"
#include "data/data_source.hpp"
#include "data/data_switch.hpp"
#include "data/file_source.hpp"
#include "data/fill_plan.hpp"
#include "data/fill_policy.hpp"
#include "data/generator_source.hpp"
#include "data/make_test_buffer.hpp"
#include "data/mt19937_bytes.hpp"
#include "data/source_ref.hpp"
#include "data/test_buffer.hpp"
