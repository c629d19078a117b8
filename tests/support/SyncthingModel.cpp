#include "support/SyncthingModel.h"

#include <algorithm>
#include <ctime>

namespace patapata::test {

namespace {

using Version = std::vector<std::uint64_t>;

enum class Order
{
    Equal,
    Greater,
    Lesser,
    Concurrent
};

Order compare(const Version& a, const Version& b)
{
    bool greater = false;
    bool lesser = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        greater |= a[i] > b[i];
        lesser |= a[i] < b[i];
    }
    if (greater && lesser)
        return Order::Concurrent;
    return greater ? Order::Greater : lesser ? Order::Lesser : Order::Equal;
}

Version merged(const Version& a, const Version& b)
{
    Version out = a;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::max(out[i], b[i]);
    return out;
}

std::string shown(const Version& v)
{
    std::string out = "{";
    for (std::size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + std::to_string(v[i]);
    return out + "}";
}

// A glob of .stignore's kind on one name: '*' any run, '?' one character.
bool globMatch(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t from = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            from = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++from;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string_view baseOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folderPart(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// What Go's filepath.Ext gives: from the last dot of the last part.
std::size_t extensionAt(std::string_view relative)
{
    const std::size_t base = relative.size() - baseOf(relative).size();
    const std::size_t dot = relative.find_last_of('.');
    return dot == std::string_view::npos || dot < base ? relative.size() : dot;
}

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kConflictMark = ".sync-conflict-";

// The Luhn mod 32 check character Syncthing adds to each quarter of an id.
char luhn32(std::string_view group)
{
    int factor = 1;
    int sum = 0;
    for (char c : group) {
        int addend = factor * static_cast<int>(kBase32.find(c));
        factor = factor == 2 ? 1 : 2;
        sum += addend / 32 + addend % 32;
    }
    return kBase32[static_cast<std::size_t>((32 - sum % 32) % 32)];
}

} // namespace

struct SyncthingModel::Record
{
    Version version;
    bool deleted = false;
    bool folder = false;
    std::shared_ptr<const std::string> bytes;
    std::int64_t mtime = 0;
    std::size_t modifiedBy = 0;
};

struct SyncthingModel::Pull
{
    Record target;
    int phase = 1; // 1: the temporary holds part; 2: the old file is gone
    bool conflict = false;
};

struct SyncthingModel::Device
{
    std::string id;
    std::uint64_t shortId = 0;
    std::string root;
    std::unique_ptr<ClockedView> view;
    std::map<std::string, Record> have;
    std::vector<std::map<std::string, Record>> seen; // by device: its index as last heard
    std::map<std::string, Pull> pulls;
    std::set<std::string> needs;
};

SyncthingModel::SyncthingModel(MemoryFileSystem& disk, std::vector<Machine> machines,
                               std::mt19937_64& rng)
    : m_disk(disk), m_ignores(ProgramIgnores())
{
    const std::size_t k = machines.size();
    for (auto& machine : machines) {
        auto device = std::make_unique<Device>();
        device->id = DeviceIdFrom(rng);
        // The first 64 bits of the id's bytes: twelve characters and most of the 13th.
        for (int i = 0; i < 12; ++i)
            device->shortId = device->shortId << 5 | kBase32.find(device->id[i + i / 7]);
        device->shortId = device->shortId << 4 | kBase32.find(device->id[13]) >> 1;
        device->root = machine.root;
        device->view = std::make_unique<ClockedView>(disk, std::move(machine.clock));
        device->seen.resize(k);
        disk.MakeFolders(machine.root);
        m_devices.push_back(std::move(device));
    }
    m_links.assign(k, std::vector<bool>(k, true));
    for (std::size_t d = 0; d < k; ++d)
        m_byId.push_back(d);
    std::sort(m_byId.begin(), m_byId.end(), [&](std::size_t a, std::size_t b) {
        return m_devices[a]->shortId < m_devices[b]->shortId;
    });
}

SyncthingModel::~SyncthingModel() = default;

const std::vector<std::string>& SyncthingModel::ProgramIgnores()
{
    static const std::vector<std::string> patterns = {
        "memo.lock", ".memo.ini.tmp*", ".memo.csv.tmp*", ".*.txt.tmp*", "memowork.txt"};
    return patterns;
}

std::string SyncthingModel::DeviceIdFrom(std::mt19937_64& rng)
{
    std::string bits;
    for (int word = 0; word < 4; ++word) {
        const std::uint64_t r = rng();
        for (int byte = 7; byte >= 0; --byte)
            bits += static_cast<char>((r >> (8 * byte)) & 0xff);
    }
    // Base32 of the 32 bytes, no padding: 52 characters.
    std::string plain;
    std::uint32_t buffer = 0;
    int held = 0;
    for (char c : bits) {
        buffer = buffer << 8 | static_cast<unsigned char>(c);
        held += 8;
        while (held >= 5) {
            plain += kBase32[(buffer >> (held - 5)) & 31];
            held -= 5;
        }
    }
    if (held > 0)
        plain += kBase32[(buffer << (5 - held)) & 31];
    std::string checked;
    for (std::size_t q = 0; q < 4; ++q) {
        const std::string_view group = std::string_view(plain).substr(q * 13, 13);
        checked.append(group).push_back(luhn32(group));
    }
    std::string id;
    for (std::size_t i = 0; i < checked.size(); i += 7)
        id.append(i ? "-" : "").append(checked, i, 7);
    return id;
}

std::string SyncthingModel::ConflictName(std::string_view relative, std::int64_t ns,
                                         std::string_view deviceId)
{
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::size_t ext = extensionAt(relative);
    return std::string(relative.substr(0, ext))
        .append(kConflictMark)
        .append(stamp)
        .append("-")
        .append(deviceId.substr(0, 7))
        .append(relative.substr(ext));
}

bool SyncthingModel::IsConflictName(std::string_view relative)
{
    return baseOf(relative).find(kConflictMark) != std::string_view::npos;
}

const std::string& SyncthingModel::deviceId(std::size_t m) const
{
    return m_devices.at(m)->id;
}

const std::string& SyncthingModel::root(std::size_t m) const
{
    return m_devices.at(m)->root;
}

std::string SyncthingModel::absolute(std::size_t d, std::string_view relative) const
{
    return m_devices[d]->root + "/" + std::string(relative);
}

bool SyncthingModel::ignored(std::string_view relative) const
{
    // The engine's own names, then the folder's patterns, on every part of the path.
    static const std::vector<std::string> own = {".syncthing.*.tmp", "~syncthing~*.tmp",
                                                 ".stfolder", ".stignore", ".stversions"};
    for (std::size_t from = 0; from <= relative.size();) {
        std::size_t slash = relative.find('/', from);
        if (slash == std::string_view::npos)
            slash = relative.size();
        const std::string_view part = relative.substr(from, slash - from);
        for (const auto* list : {&own, &m_ignores})
            for (const std::string& pattern : *list)
                if (globMatch(pattern, part))
                    return true;
        from = slash + 1;
    }
    return false;
}

void SyncthingModel::note(std::size_t d, const std::string& what)
{
    if (!m_tracing && !m_hook)
        return;
    std::string line = "m" + std::to_string(d + 1) + " " + what;
    if (m_tracing)
        m_trace.push_back(line);
    m_lastNote = std::move(line);
}

bool SyncthingModel::linked(std::size_t a, std::size_t b) const
{
    return a != b && m_links.at(a).at(b);
}

void SyncthingModel::SetLink(std::size_t a, std::size_t b, bool up)
{
    if (a == b || m_links.at(a).at(b) == up)
        return;
    m_links[a][b] = m_links[b][a] = up;
    if (m_tracing)
        m_trace.push_back("link m" + std::to_string(a + 1) + " m" + std::to_string(b + 1) +
                          (up ? " up" : " down"));
    if (!up)
        return;
    std::set<std::string> paths;
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        m_devices[x]->seen[y] = m_devices[y]->have;
        for (const auto& entry : m_devices[y]->have)
            paths.insert(entry.first);
    }
    for (const std::string& path : paths)
        refresh(path);
}

void SyncthingModel::announce(std::size_t d, const std::string& path)
{
    const Record& record = m_devices[d]->have.at(path);
    for (std::size_t e = 0; e < m_devices.size(); ++e)
        if (linked(d, e))
            m_devices[e]->seen[d][path] = record;
    refresh(path);
}

const SyncthingModel::Record* SyncthingModel::global(std::size_t d, const std::string& path) const
{
    std::vector<const Record*> known;
    const Device& device = *m_devices[d];
    if (auto it = device.have.find(path); it != device.have.end())
        known.push_back(&it->second);
    for (std::size_t e = 0; e < m_devices.size(); ++e)
        if (e != d)
            if (auto it = device.seen[e].find(path); it != device.seen[e].end())
                known.push_back(&it->second);
    const Record* best = nullptr;
    for (const Record* r : known) {
        // Only a version nothing else outdates can be the global one.
        const bool outdated = std::any_of(known.begin(), known.end(), [&](const Record* o) {
            return compare(o->version, r->version) == Order::Greater;
        });
        if (outdated)
            continue;
        if (!best || compare(r->version, best->version) == Order::Greater) {
            best = r;
            continue;
        }
        if (compare(r->version, best->version) != Order::Concurrent)
            continue;
        // A change beats a delete; then the later time; then the smaller device id.
        if (r->deleted != best->deleted) {
            best = r->deleted ? best : r;
        } else if (r->mtime != best->mtime) {
            best = r->mtime > best->mtime ? r : best;
        } else if (r->modifiedBy != best->modifiedBy) {
            const std::uint64_t mine = m_devices[r->modifiedBy]->shortId >> 1;
            best = mine < m_devices[best->modifiedBy]->shortId >> 1 ? r : best;
        } else {
            // The vectors themselves, as Syncthing orders concurrent ones: the
            // one ahead at the first device (by id) where they differ.
            for (std::size_t i : m_byId)
                if (r->version[i] != best->version[i]) {
                    best = r->version[i] > best->version[i] ? r : best;
                    break;
                }
        }
    }
    return best;
}

void SyncthingModel::refresh(const std::string& path)
{
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        Device& device = *m_devices[d];
        const Record* target = global(d, path);
        auto it = device.have.find(path);
        bool need = false;
        if (target && it == device.have.end())
            need = !target->deleted;
        else if (target && &it->second != target)
            need = compare(target->version, it->second.version) != Order::Equal;
        if (need)
            device.needs.insert(path);
        else
            device.needs.erase(path);
    }
}

bool SyncthingModel::pullable(std::size_t d, const std::string& path, const Record& target) const
{
    if (target.deleted || target.folder)
        return true;
    const Device& device = *m_devices[d];
    if (auto it = device.have.find(path); it != device.have.end() && !it->second.deleted &&
                                          it->second.bytes && *it->second.bytes == *target.bytes)
        return true; // the same bytes: only the version and the time to take
    for (std::size_t e = 0; e < m_devices.size(); ++e) {
        if (!linked(d, e))
            continue;
        auto it = m_devices[e]->have.find(path);
        if (it != m_devices[e]->have.end() && it->second.version == target.version)
            return true;
    }
    return false;
}

std::vector<SyncthingModel::Action> SyncthingModel::pending() const
{
    std::vector<Action> actions;
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        const Device& device = *m_devices[d];
        for (const auto& pull : device.pulls)
            actions.push_back({d, pull.first});
        for (const std::string& path : device.needs) {
            if (device.pulls.count(path))
                continue;
            const Record* target = global(d, path);
            if (target && pullable(d, path, *target))
                actions.push_back({d, path});
        }
    }
    return actions;
}

bool SyncthingModel::idle() const
{
    return pending().empty();
}

bool SyncthingModel::Step(std::mt19937_64& rng)
{
    const std::vector<Action> actions = pending();
    if (actions.empty())
        return false;
    const Action& action = actions[rng() % actions.size()];
    const std::string what = m_devices[action.device]->pulls.count(action.path)
                                 ? continuePull(action.device, action.path)
                                 : startPull(action.device, action.path);
    note(action.device, what);
    if (m_hook)
        m_hook(m_lastNote);
    return true;
}

void SyncthingModel::Scan(std::size_t m)
{
    Device& device = *m_devices[m];
    std::vector<std::string> found;
    m_disk.ForEachBelow(device.root, [&](const std::string& path, const MemoryFileSystem::Entry&) {
        // The engine scans only between its pulls, never in the middle of one.
        if (!ignored(path) && !device.pulls.count(path))
            found.push_back(path);
    });
    for (const std::string& path : found)
        scanPath(m, path);
    std::vector<std::string> gone;
    for (const auto& [path, record] : device.have)
        if (!record.deleted && !device.pulls.count(path) && !m_disk.exists(absolute(m, path)))
            gone.push_back(path);
    for (const std::string& path : gone)
        scanPath(m, path);
}

void SyncthingModel::ScanAll()
{
    for (std::size_t m = 0; m < m_devices.size(); ++m)
        Scan(m);
}

bool SyncthingModel::diskAsIndexed(std::size_t d, const std::string& path) const
{
    const Device& device = *m_devices[d];
    auto it = device.have.find(path);
    auto entry = m_disk.look(absolute(d, path));
    if (it == device.have.end() || it->second.deleted)
        return !entry;
    const Record& record = it->second;
    if (!entry || entry->folder != record.folder)
        return false;
    return record.folder || (entry->mtime == record.mtime && *entry->bytes == *record.bytes);
}

// Turns what the disk holds at path into a new version when it differs from
// the index; true when it did.
bool SyncthingModel::scanPath(std::size_t d, const std::string& path)
{
    if (diskAsIndexed(d, path))
        return false;
    Device& device = *m_devices[d];
    Record record;
    if (auto it = device.have.find(path); it != device.have.end())
        record.version = it->second.version;
    else
        record.version.assign(m_devices.size(), 0);
    ++record.version[d];
    record.modifiedBy = d;
    if (auto entry = m_disk.look(absolute(d, path))) {
        record.folder = entry->folder;
        record.mtime = entry->mtime;
        if (!entry->folder)
            record.bytes = std::make_shared<const std::string>(*entry->bytes);
    } else {
        record.deleted = true;
        record.mtime = device.view->now();
    }
    const bool deleted = record.deleted;
    device.have[path] = std::move(record);
    note(d, "scan " + path + (deleted ? " deleted " : " ") + shown(device.have[path].version));
    announce(d, path);
    return true;
}

std::string SyncthingModel::startPull(std::size_t d, const std::string& path)
{
    Device& device = *m_devices[d];
    const Record target = *global(d, path);
    const std::string at = absolute(d, path);
    auto local = device.have.find(path);
    const bool conflict = local != device.have.end() &&
                          compare(target.version, local->second.version) == Order::Concurrent;
    const Version version =
        conflict ? merged(target.version, local->second.version) : target.version;
    if (target.deleted || target.folder) {
        if (!diskAsIndexed(d, path)) {
            scanPath(d, path);
            return "pull " + path + ": changed on disk, scanned";
        }
        if (target.folder)
            device.view->MakeFolders(at);
        else if (auto entry = m_disk.look(at); entry && entry->folder) {
            if (device.view->rmdir(at) != 0)
                return "pull " + path + ": folder not empty, kept";
        } else if (entry) {
            (void)device.view->unlink(at);
        }
        device.have[path] = target;
        device.have[path].version = version;
        announce(d, path);
        return std::string(target.deleted ? "delete " : "mkdir ") + path;
    }
    if (local != device.have.end() && !local->second.deleted && local->second.bytes &&
        *local->second.bytes == *target.bytes && diskAsIndexed(d, path)) {
        device.view->SetMtime(at, target.mtime);
        device.have[path] = target;
        device.have[path].version = version;
        announce(d, path);
        return "same bytes " + path + " " + shown(version);
    }
    const std::string temp =
        absolute(d, folderPart(path) + ".syncthing." + std::string(baseOf(path)) + ".tmp");
    device.view->PutFile(temp, target.bytes->substr(0, target.bytes->size() / 2),
                         device.view->now());
    device.pulls[path] = Pull{target, 1, conflict};
    return "temp " + path + " " + shown(target.version);
}

std::string SyncthingModel::continuePull(std::size_t d, const std::string& path)
{
    Device& device = *m_devices[d];
    Pull& pull = device.pulls.at(path);
    if (pull.phase == 2)
        return finishPull(d, path);
    const std::string at = absolute(d, path);
    const std::string temp =
        absolute(d, folderPart(path) + ".syncthing." + std::string(baseOf(path)) + ".tmp");
    device.view->PutFile(temp, *pull.target.bytes, pull.target.mtime);
    if (!diskAsIndexed(d, path)) {
        // A change the index has not seen: scanned, and the pull left for later.
        device.pulls.erase(path);
        (void)device.view->unlink(temp);
        scanPath(d, path);
        return "pull " + path + ": changed on disk, scanned";
    }
    auto entry = m_disk.look(at);
    if (!entry)
        return finishPull(d, path);
    pull.phase = 2;
    auto local = device.have.find(path);
    if (pull.conflict && local->second.bytes && *local->second.bytes != *pull.target.bytes)
        return moveForConflict(d, path);
    (void)device.view->unlink(at);
    return "remove old " + path;
}

std::string SyncthingModel::finishPull(std::size_t d, const std::string& path)
{
    Device& device = *m_devices[d];
    Pull pull = std::move(device.pulls.at(path));
    device.pulls.erase(path);
    const std::string temp =
        absolute(d, folderPart(path) + ".syncthing." + std::string(baseOf(path)) + ".tmp");
    // rename(2): whatever came to the name since the removal is replaced.
    const int e = device.view->rename(temp, absolute(d, path));
    if (e != 0)
        return "pull " + path + ": rename failed " + std::to_string(e);
    Record record = pull.target;
    if (auto local = device.have.find(path); pull.conflict && local != device.have.end())
        record.version = merged(record.version, local->second.version);
    device.have[path] = std::move(record);
    announce(d, path);
    return "renamed in " + path + " " + shown(device.have[path].version);
}

std::string SyncthingModel::moveForConflict(std::size_t d, const std::string& path)
{
    Device& device = *m_devices[d];
    const std::string at = absolute(d, path);
    if (IsConflictName(path) || m_maxConflicts == 0) {
        (void)device.view->unlink(at);
        return "remove old " + path + " (no copy of a conflict copy)";
    }
    const Record& loser = device.have.at(path);
    const std::string copy =
        ConflictName(path, device.view->now(), m_devices[loser.modifiedBy]->id);
    (void)device.view->rename(at, absolute(d, copy));
    pruneConflicts(d, path);
    // Syncthing scans the copy at once.
    scanPath(d, copy);
    return "conflict " + path + " -> " + copy;
}

void SyncthingModel::pruneConflicts(std::size_t d, const std::string& path)
{
    if (m_maxConflicts < 0)
        return;
    const std::size_t ext = extensionAt(path);
    const std::string stem = std::string(baseOf(path.substr(0, ext))) + std::string(kConflictMark);
    const std::string tail = path.substr(ext);
    const std::string folder = folderPart(path);
    std::vector<std::string> copies;
    for (const std::string& name : m_disk.names(absolute(d, folder)))
        if (name.size() >= stem.size() + 15 + tail.size() &&
            name.compare(0, stem.size(), stem) == 0 &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            copies.push_back(name);
    if (copies.size() <= static_cast<std::size_t>(m_maxConflicts))
        return;
    // Their names sort by time: the newest are kept.
    std::sort(copies.rbegin(), copies.rend());
    for (std::size_t i = static_cast<std::size_t>(m_maxConflicts); i < copies.size(); ++i) {
        (void)m_devices[d]->view->unlink(absolute(d, folder + copies[i]));
        scanPath(d, folder + copies[i]);
    }
}

bool SyncthingModel::Settle(std::mt19937_64& rng, std::size_t maxSteps)
{
    std::size_t steps = 0;
    for (;;) {
        ScanAll();
        if (idle())
            return true;
        while (Step(rng))
            if (++steps > maxSteps) {
                m_trace.push_back("settle: still busy after " + std::to_string(maxSteps) +
                                  " steps");
                return false;
            }
    }
}

void SyncthingModel::Restart(std::size_t m)
{
    m_devices.at(m)->pulls.clear();
    if (m_tracing)
        m_trace.push_back("m" + std::to_string(m + 1) + " engine restarted");
    for (const auto& entry : m_devices[m]->have)
        refresh(entry.first);
}

} // namespace patapata::test
