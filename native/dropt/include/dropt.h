#pragma once
// The option parser's public interface lands here.
