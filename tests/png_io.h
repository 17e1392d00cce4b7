// Reading and writing 8-bit RGB PNG files for the tests' golden pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool writeRgbPng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
bool readRgbPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height);
