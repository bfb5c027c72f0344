// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBank.h"

#include "Core/Exception.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/SampleBankDocument.h"

namespace Velmo::Core::Sampler
{
namespace
{
// Throws from within the initializer list, so no SampleBank comes to exist with a format that
// bankFormatKind does not know.
std::int32_t formatKindOf(const std::string& format)
{
    if (const auto kind = bankFormatKind(format))
        return *kind;
    throw Exception() << "Invalid sample bank format";
}
} // namespace

// Members initialize in the header's order, so an unknown format throws before name, key and
// samples are moved.
SampleBank::SampleBank(std::string uuid, const std::string& format, std::string name, SampleMap samples,
                       std::optional<KeyProperties> key)
    : m_uuid(std::move(uuid)),
      m_format(formatKindOf(format)),
      m_name(std::move(name)),
      m_key(std::move(key)),
      m_samples(std::move(samples))
{
}
} // namespace Velmo::Core::Sampler
