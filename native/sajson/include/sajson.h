#pragma once
// The JSON parser lands here.
