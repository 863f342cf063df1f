#pragma once
// The launcher core's interface lands here.
