#include "support/MemoryFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace patapata::test {

namespace {

constexpr int kFirstFd = 3;
constexpr dev_t kFirstDevice = 0x4d46;
enum How
{
    Replace,
    NoReplace,
    Exchange
};

timespec timeOf(std::int64_t ns)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns >= 0 ? ns / 1000000000 : (ns - 999999999) / 1000000000);
    t.tv_nsec = static_cast<long>(ns - static_cast<std::int64_t>(t.tv_sec) * 1000000000);
    return t;
}

// The path without its trailing slashes ("/" stays "/").
std::string_view withoutSlashes(std::string_view path, bool& slash)
{
    slash = false;
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
        slash = true;
    }
    return path;
}

} // namespace

struct MemoryFileSystem::Node : std::enable_shared_from_this<Node>
{
    bool folder = false;
    mode_t mode = 0; // permission bits
    ino_t ino = 0;
    dev_t dev = kFirstDevice;
    nlink_t nlink = 1;
    std::int64_t atime = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    std::string bytes;
    std::map<std::string, NodePtr, std::less<>> children;
    Node* parent = nullptr; // a folder's
};

struct MemoryFileSystem::Open
{
    NodePtr node;
    int flags = 0;
    off_t offset = 0;
    int lock = 0; // 0, LOCK_SH or LOCK_EX
};

MemoryFileSystem::MemoryFileSystem() : m_root(std::make_shared<Node>())
{
    m_root->folder = true;
    m_root->mode = 0755;
    m_root->ino = m_nextIno++;
    m_root->nlink = 2;
}

MemoryFileSystem::~MemoryFileSystem() = default;

std::int64_t MemoryFileSystem::now() const
{
    if (m_active)
        return (*m_active)();
    return m_clock ? m_clock() : 0;
}

void MemoryFileSystem::touch(Node& node, bool content)
{
    const std::int64_t t = now();
    if (content)
        node.mtime = t;
    node.ctime = t;
}

int MemoryFileSystem::resolve(std::string_view path, Node*& node) const
{
    if (path.empty())
        return ENOENT;
    Node* at = m_root.get();
    for (std::size_t i = 0; i < path.size();) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(i, end - i);
        i = end;
        if (!at->folder)
            return ENOTDIR;
        if (part == ".")
            continue;
        if (part == "..") {
            if (at->parent)
                at = at->parent;
            continue;
        }
        auto it = at->children.find(part);
        if (it == at->children.end())
            return ENOENT;
        at = it->second.get();
    }
    if (path.back() == '/' && !at->folder)
        return ENOTDIR;
    node = at;
    return 0;
}

int MemoryFileSystem::resolveParent(std::string_view path, Node*& folder, std::string& name,
                                    bool* slash) const
{
    if (path.empty())
        return ENOENT;
    bool trailing = false;
    path = withoutSlashes(path, trailing);
    if (slash)
        *slash = trailing;
    const std::size_t cut = path.find_last_of('/');
    const std::string_view head =
        cut == std::string_view::npos ? std::string_view("/") : path.substr(0, cut + 1);
    name.assign(cut == std::string_view::npos ? path : path.substr(cut + 1));
    if (int e = resolve(head, folder))
        return e;
    if (!folder->folder)
        return ENOTDIR;
    if (name.empty())
        return EBUSY;
    if (name == "." || name == "..")
        return EINVAL;
    return 0;
}

MemoryFileSystem::Open* MemoryFileSystem::descriptor(int fd)
{
    const long slot = static_cast<long>(fd) - kFirstFd;
    if (slot < 0 || slot >= static_cast<long>(m_open.size()))
        return nullptr;
    return m_open[static_cast<std::size_t>(slot)].get();
}

MemoryFileSystem::NodePtr MemoryFileSystem::makeNode(bool folder, mode_t mode, const Node& parent)
{
    auto node = std::make_shared<Node>();
    node->folder = folder;
    node->mode = mode & 07777 & ~m_umask;
    node->ino = m_nextIno++;
    node->dev = parent.dev;
    node->nlink = folder ? 2 : 1;
    node->atime = node->mtime = node->ctime = now();
    return node;
}

int MemoryFileSystem::newDescriptor(NodePtr node, int flags)
{
    auto open = std::make_unique<Open>();
    open->node = std::move(node);
    open->flags = flags;
    for (std::size_t slot = 0; slot < m_open.size(); ++slot)
        if (!m_open[slot]) {
            m_open[slot] = std::move(open);
            return static_cast<int>(slot) + kFirstFd;
        }
    m_open.push_back(std::move(open));
    return static_cast<int>(m_open.size()) - 1 + kFirstFd;
}

int MemoryFileSystem::openExisting(Node& node, int flags, int& fd)
{
    const int access = flags & O_ACCMODE;
    if ((flags & O_DIRECTORY) && !node.folder)
        return ENOTDIR;
    if (node.folder && (access != O_RDONLY || (flags & O_CREAT)))
        return EISDIR;
    if ((flags & O_TRUNC) && !node.folder) {
        node.bytes.clear();
        touch(node, true);
    }
    fd = newDescriptor(node.shared_from_this(), flags);
    return 0;
}

int MemoryFileSystem::create(const std::string& path, int flags, mode_t mode, int& fd)
{
    Node* folder = nullptr;
    std::string name;
    bool slash = false;
    if (int e = resolveParent(path, folder, name, &slash))
        return e;
    if (slash || (flags & O_DIRECTORY))
        return slash ? EISDIR : EINVAL;
    NodePtr node = makeNode(false, mode, *folder);
    folder->children.emplace(name, node);
    touch(*folder, true);
    fd = newDescriptor(std::move(node), flags);
    return 0;
}

int MemoryFileSystem::open(const std::string& path, int flags, mode_t mode, int& fd)
{
    fd = -1;
    if ((flags & O_CREAT) && path.size() > 1 && path.back() == '/') {
        // A name to make that ends in a slash is refused whatever is there.
        Node* folder = nullptr;
        std::string name;
        const int e = resolveParent(path, folder, name);
        return e && e != EBUSY && e != EINVAL ? e : EISDIR;
    }
    Node* node = nullptr;
    const int e = resolve(path, node);
    if (e == 0) {
        if ((flags & O_CREAT) && (flags & O_EXCL))
            return EEXIST;
        return openExisting(*node, flags, fd);
    }
    if (e == ENOENT && (flags & O_CREAT))
        return create(path, flags, mode, fd);
    return e;
}

int MemoryFileSystem::read(int fd, char* to, std::size_t room, std::size_t& got)
{
    got = 0;
    Open* open = descriptor(fd);
    if (!open || (open->flags & O_ACCMODE) == O_WRONLY)
        return EBADF;
    if (open->node->folder)
        return EISDIR;
    if (int e = pread(fd, to, room, open->offset, got))
        return e;
    open->offset += static_cast<off_t>(got);
    return 0;
}

int MemoryFileSystem::pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got)
{
    got = 0;
    Open* open = descriptor(fd);
    if (!open || (open->flags & O_ACCMODE) == O_WRONLY)
        return EBADF;
    if (open->node->folder)
        return EISDIR;
    if (offset < 0)
        return EINVAL;
    const std::string& bytes = open->node->bytes;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= bytes.size())
        return 0;
    got = std::min(room, bytes.size() - at);
    std::memcpy(to, bytes.data() + at, got);
    return 0;
}

int MemoryFileSystem::write(int fd, const char* from, std::size_t size, std::size_t& written)
{
    written = 0;
    Open* open = descriptor(fd);
    if (!open || (open->flags & O_ACCMODE) == O_RDONLY)
        return EBADF;
    if (size == 0)
        return 0;
    std::string& bytes = open->node->bytes;
    if (open->flags & O_APPEND)
        open->offset = static_cast<off_t>(bytes.size());
    const auto at = static_cast<std::size_t>(open->offset);
    if (bytes.size() < at + size)
        bytes.resize(at + size, '\0');
    std::memcpy(bytes.data() + at, from, size);
    open->offset += static_cast<off_t>(size);
    written = size;
    touch(*open->node, true);
    return 0;
}

int MemoryFileSystem::fsync(int fd)
{
    return descriptor(fd) ? 0 : EBADF;
}

int MemoryFileSystem::close(int fd)
{
    if (!descriptor(fd))
        return EBADF;
    m_open[static_cast<std::size_t>(fd - kFirstFd)].reset();
    while (!m_open.empty() && !m_open.back())
        m_open.pop_back();
    return 0;
}

int MemoryFileSystem::fstat(int fd, struct stat& st)
{
    Open* open = descriptor(fd);
    if (!open)
        return EBADF;
    fill(*open->node, st);
    return 0;
}

int MemoryFileSystem::ftruncate(int fd, off_t length)
{
    Open* open = descriptor(fd);
    if (!open)
        return EBADF;
    if (open->node->folder || (open->flags & O_ACCMODE) == O_RDONLY || length < 0)
        return EINVAL;
    open->node->bytes.resize(static_cast<std::size_t>(length), '\0');
    touch(*open->node, true);
    return 0;
}

int MemoryFileSystem::flock(int fd, int operation)
{
    Open* open = descriptor(fd);
    if (!open)
        return EBADF;
    const int kind = operation & ~LOCK_NB;
    if (kind == LOCK_UN) {
        open->lock = 0;
        return 0;
    }
    if (kind != LOCK_SH && kind != LOCK_EX)
        return EINVAL;
    for (const auto& other : m_open)
        if (other && other.get() != open && other->node == open->node && other->lock != 0 &&
            (kind == LOCK_EX || other->lock == LOCK_EX))
            return EWOULDBLOCK;
    open->lock = kind;
    return 0;
}

void MemoryFileSystem::fill(const Node& node, struct stat& st) const
{
    std::memset(&st, 0, sizeof st);
    st.st_dev = node.dev;
    st.st_ino = node.ino;
    st.st_mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
    st.st_nlink = node.nlink;
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
    st.st_size = static_cast<off_t>(node.folder ? 4096 : node.bytes.size());
    st.st_blksize = 4096;
    st.st_blocks = static_cast<blkcnt_t>((st.st_size + 4095) / 4096 * 8);
    st.st_atim = timeOf(node.atime);
    st.st_mtim = timeOf(node.mtime);
    st.st_ctim = timeOf(node.ctime);
}

int MemoryFileSystem::stat(const std::string& path, struct stat& st)
{
    Node* node = nullptr;
    if (int e = resolve(path, node))
        return e;
    fill(*node, st);
    return 0;
}

int MemoryFileSystem::lstat(const std::string& path, struct stat& st)
{
    return stat(path, st);
}

int MemoryFileSystem::chmod(const std::string& path, mode_t mode)
{
    Node* node = nullptr;
    if (int e = resolve(path, node))
        return e;
    node->mode = mode & 07777;
    touch(*node, false);
    return 0;
}

int MemoryFileSystem::touchNow(const std::string& path)
{
    Node* node = nullptr;
    if (int e = resolve(path, node))
        return e;
    touch(*node, true);
    return 0;
}

int MemoryFileSystem::truncate(const std::string& path, off_t length)
{
    Node* node = nullptr;
    if (int e = resolve(path, node))
        return e;
    if (node->folder)
        return EISDIR;
    if (length < 0)
        return EINVAL;
    node->bytes.resize(static_cast<std::size_t>(length), '\0');
    touch(*node, true);
    return 0;
}

namespace {

// Whether folder is inside top or is top.
template <typename Node> bool within(const Node* folder, const Node* top)
{
    for (const Node* at = folder; at; at = at->parent)
        if (at == top)
            return true;
    return false;
}

} // namespace

int MemoryFileSystem::renameWith(const std::string& from, const std::string& to, int how)
{
    if (how != Replace && m_noLinks)
        return EINVAL;
    Node* fromFolder = nullptr;
    Node* toFolder = nullptr;
    std::string fromName;
    std::string toName;
    bool fromSlash = false;
    bool toSlash = false;
    // Both folders are looked up before either name, as the kernel does.
    if (int e = resolveParent(from, fromFolder, fromName, &fromSlash))
        return e;
    if (int e = resolveParent(to, toFolder, toName, &toSlash))
        return e;
    auto fromIt = fromFolder->children.find(fromName);
    if (fromIt == fromFolder->children.end())
        return ENOENT;
    NodePtr moving = fromIt->second;
    auto toIt = toFolder->children.find(toName);
    NodePtr there = toIt == toFolder->children.end() ? nullptr : toIt->second;
    if (moving->dev != toFolder->dev)
        return EXDEV;
    if (how == NoReplace && there)
        return EEXIST;
    if (how == Exchange && !there)
        return ENOENT;
    // Neither may land inside itself; a name over a folder above it is refused
    // as a folder not empty. The kernel asks this before the trailing slashes.
    if (moving->folder && within(toFolder, moving.get()))
        return EINVAL;
    if (there && there->folder && within(fromFolder, there.get()))
        return how == Exchange ? EINVAL : ENOTEMPTY;
    // A trailing slash asks for a folder: of from, and of to where to is what moves back.
    if ((fromSlash && !moving->folder) || (toSlash && !(how == Exchange ? there : moving)->folder))
        return ENOTDIR;
    if (there == moving)
        return 0;
    if (how == Replace && there) {
        if (moving->folder && !there->folder)
            return ENOTDIR;
        if (!moving->folder && there->folder)
            return EISDIR;
        if (there->folder && !there->children.empty())
            return ENOTEMPTY;
    }
    if (how == Exchange) {
        fromIt->second = there;
        toIt->second = moving;
        if (there->folder) {
            there->parent = fromFolder;
            ++fromFolder->nlink;
            --toFolder->nlink;
        }
        touch(*there, false);
    } else {
        fromFolder->children.erase(fromIt);
        if (there) {
            there->nlink = there->folder ? 0 : there->nlink - 1;
            if (there->folder)
                --toFolder->nlink;
            touch(*there, false);
        }
        toFolder->children[toName] = moving;
    }
    if (moving->folder) {
        moving->parent = toFolder;
        --fromFolder->nlink;
        ++toFolder->nlink;
    }
    touch(*moving, false);
    touch(*fromFolder, true);
    touch(*toFolder, true);
    return 0;
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to)
{
    return renameWith(from, to, Replace);
}

int MemoryFileSystem::renameNoReplace(const std::string& from, const std::string& to)
{
    return renameWith(from, to, NoReplace);
}

int MemoryFileSystem::renameExchange(const std::string& from, const std::string& to)
{
    return renameWith(from, to, Exchange);
}

int MemoryFileSystem::link(const std::string& from, const std::string& to)
{
    if (m_noLinks)
        return EPERM;
    Node* node = nullptr;
    if (int e = resolve(from, node))
        return e;
    // In the kernel's order: the new name's folder, the name, the device, then the kind.
    Node* folder = nullptr;
    std::string name;
    bool slash = false;
    if (int e = resolveParent(to, folder, name, &slash))
        return e == EBUSY ? EEXIST : e;
    if (folder->children.count(name))
        return EEXIST;
    if (slash)
        return ENOENT;
    if (node->dev != folder->dev)
        return EXDEV;
    if (node->folder)
        return EPERM;
    folder->children.emplace(name, node->shared_from_this());
    ++node->nlink;
    touch(*node, false);
    touch(*folder, true);
    return 0;
}

int MemoryFileSystem::unlink(const std::string& path)
{
    Node* folder = nullptr;
    std::string name;
    bool slash = false;
    if (int e = resolveParent(path, folder, name, &slash))
        return e == EBUSY || e == EINVAL ? EISDIR : e;
    auto it = folder->children.find(name);
    if (it == folder->children.end())
        return ENOENT;
    if (it->second->folder)
        return EISDIR;
    if (slash)
        return ENOTDIR;
    Node& node = *it->second;
    --node.nlink;
    touch(node, false);
    folder->children.erase(it);
    touch(*folder, true);
    return 0;
}

int MemoryFileSystem::mkdir(const std::string& path, mode_t mode)
{
    Node* folder = nullptr;
    std::string name;
    if (int e = resolveParent(path, folder, name))
        return e == EBUSY || e == EINVAL ? EEXIST : e;
    if (folder->children.count(name))
        return EEXIST;
    NodePtr node = makeNode(true, mode, *folder);
    node->parent = folder;
    folder->children.emplace(name, std::move(node));
    ++folder->nlink;
    touch(*folder, true);
    return 0;
}

int MemoryFileSystem::rmdir(const std::string& path)
{
    Node* folder = nullptr;
    std::string name;
    if (int e = resolveParent(path, folder, name))
        return e == EINVAL && name == ".." ? ENOTEMPTY : e;
    auto it = folder->children.find(name);
    if (it == folder->children.end())
        return ENOENT;
    Node& node = *it->second;
    if (!node.folder)
        return ENOTDIR;
    if (!node.children.empty())
        return ENOTEMPTY;
    node.nlink = 0;
    node.parent = nullptr;
    touch(node, false);
    folder->children.erase(it);
    --folder->nlink;
    touch(*folder, true);
    return 0;
}

int MemoryFileSystem::readlink(const std::string& path, std::string& target)
{
    Node* node = nullptr;
    if (int e = resolve(path, node))
        return e;
    target.clear();
    return EINVAL;
}

int MemoryFileSystem::listFolder(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    Node* node = nullptr;
    if (int e = resolve(path, node))
        return e;
    if (!node->folder)
        return ENOTDIR;
    names.reserve(node->children.size());
    for (const auto& child : node->children)
        names.push_back(child.first);
    return 0;
}

int MemoryFileSystem::realpath(const std::string& path, std::string& resolved)
{
    Node* node = nullptr;
    if (int e = resolve(path, node))
        return e;
    // No links: the path's own names, "." and ".." taken away.
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    resolved.clear();
    for (std::string_view part : parts)
        resolved.append("/").append(part);
    if (resolved.empty())
        resolved = "/";
    return 0;
}

void MemoryFileSystem::MountDevice(const std::string& path, dev_t dev)
{
    MakeFolders(path);
    Node* node = nullptr;
    if (resolve(path, node) == 0)
        node->dev = dev;
}

std::optional<MemoryFileSystem::Entry> MemoryFileSystem::look(const std::string& path) const
{
    Node* node = nullptr;
    if (resolve(path, node) != 0)
        return std::nullopt;
    Entry entry;
    entry.folder = node->folder;
    entry.mtime = node->mtime;
    entry.ctime = node->ctime;
    entry.ino = node->ino;
    entry.bytes = node->folder ? nullptr : &node->bytes;
    return entry;
}

std::optional<std::string> MemoryFileSystem::bytes(const std::string& path) const
{
    auto entry = look(path);
    if (!entry || entry->folder)
        return std::nullopt;
    return *entry->bytes;
}

std::vector<std::string> MemoryFileSystem::names(const std::string& path) const
{
    std::vector<std::string> out;
    Node* node = nullptr;
    if (resolve(path, node) == 0 && node->folder)
        for (const auto& child : node->children)
            out.push_back(child.first);
    return out;
}

namespace {

template <typename Node, typename Each>
void walk(const Node& folder, std::string& relative, const Each& each)
{
    for (const auto& [name, child] : folder.children) {
        const std::size_t size = relative.size();
        if (!relative.empty())
            relative += '/';
        relative += name;
        each(relative, *child);
        if (child->folder)
            walk(*child, relative, each);
        relative.resize(size);
    }
}

} // namespace

void MemoryFileSystem::ForEachBelow(
    const std::string& root,
    const std::function<void(const std::string&, const Entry&)>& each) const
{
    Node* top = nullptr;
    if (resolve(root, top) != 0 || !top->folder)
        return;
    std::string relative;
    walk(*top, relative, [&](const std::string& path, const Node& node) {
        Entry entry;
        entry.folder = node.folder;
        entry.mtime = node.mtime;
        entry.ctime = node.ctime;
        entry.ino = node.ino;
        entry.bytes = node.folder ? nullptr : &node.bytes;
        each(path, entry);
    });
}

bool MemoryFileSystem::MakeFolders(const std::string& path)
{
    Node* at = m_root.get();
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        auto it = at->children.find(part);
        if (it == at->children.end()) {
            NodePtr node = makeNode(true, 0777, *at);
            node->parent = at;
            it = at->children.emplace(std::string(part), std::move(node)).first;
            ++at->nlink;
            touch(*at, true);
        }
        if (!it->second->folder)
            return false;
        at = it->second.get();
    }
    return true;
}

bool MemoryFileSystem::PutFile(const std::string& path, std::string_view bytes, std::int64_t mtime)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeFolders(path.substr(0, slash)))
        return false;
    Node* folder = nullptr;
    std::string name;
    if (resolveParent(path, folder, name) != 0)
        return false;
    auto it = folder->children.find(name);
    if (it != folder->children.end() && it->second->folder)
        return false;
    NodePtr node = makeNode(false, 0666, *folder);
    node->bytes.assign(bytes);
    node->mtime = mtime;
    if (it != folder->children.end()) {
        --it->second->nlink;
        it->second = std::move(node);
    } else {
        folder->children.emplace(name, std::move(node));
    }
    touch(*folder, true);
    return true;
}

bool MemoryFileSystem::SetMtime(const std::string& path, std::int64_t mtime)
{
    Node* node = nullptr;
    if (resolve(path, node) != 0)
        return false;
    touch(*node, false);
    node->mtime = mtime;
    return true;
}

bool MemoryFileSystem::Remove(const std::string& path)
{
    Node* folder = nullptr;
    std::string name;
    if (resolveParent(path, folder, name) != 0)
        return false;
    auto it = folder->children.find(name);
    if (it == folder->children.end())
        return false;
    if (it->second->folder)
        --folder->nlink;
    --it->second->nlink;
    folder->children.erase(it);
    touch(*folder, true);
    return true;
}

std::size_t MemoryFileSystem::openDescriptors() const
{
    return static_cast<std::size_t>(
        std::count_if(m_open.begin(), m_open.end(), [](const auto& open) { return bool(open); }));
}

void MemoryFileSystem::CloseAll(const std::vector<int>& fds)
{
    for (int fd : fds)
        (void)close(fd);
}

// --- ClockedView ------------------------------------------------------------

void ClockedView::Kill()
{
    m_fs.CloseAll(m_fds);
    m_fds.clear();
}

int ClockedView::open(const std::string& path, int flags, mode_t mode, int& fd)
{
    const int e = at([&] { return m_fs.open(path, flags, mode, fd); });
    if (e == 0)
        m_fds.push_back(fd);
    return e;
}

int ClockedView::close(int fd)
{
    auto it = std::find(m_fds.begin(), m_fds.end(), fd);
    if (it == m_fds.end())
        return EBADF; // not this process's descriptor
    m_fds.erase(it);
    return m_fs.close(fd);
}

int ClockedView::read(int fd, char* to, std::size_t room, std::size_t& got)
{
    return m_fs.read(fd, to, room, got);
}
int ClockedView::pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got)
{
    return m_fs.pread(fd, to, room, offset, got);
}
int ClockedView::write(int fd, const char* from, std::size_t size, std::size_t& written)
{
    return at([&] { return m_fs.write(fd, from, size, written); });
}
int ClockedView::fsync(int fd)
{
    return m_fs.fsync(fd);
}
int ClockedView::fstat(int fd, struct stat& st)
{
    return m_fs.fstat(fd, st);
}
int ClockedView::ftruncate(int fd, off_t length)
{
    return at([&] { return m_fs.ftruncate(fd, length); });
}
int ClockedView::flock(int fd, int operation)
{
    return m_fs.flock(fd, operation);
}
int ClockedView::stat(const std::string& path, struct stat& st)
{
    return m_fs.stat(path, st);
}
int ClockedView::lstat(const std::string& path, struct stat& st)
{
    return m_fs.lstat(path, st);
}
int ClockedView::touchNow(const std::string& path)
{
    return at([&] { return m_fs.touchNow(path); });
}

int ClockedView::chmod(const std::string& path, mode_t mode)
{
    return at([&] { return m_fs.chmod(path, mode); });
}
int ClockedView::truncate(const std::string& path, off_t length)
{
    return at([&] { return m_fs.truncate(path, length); });
}
int ClockedView::rename(const std::string& from, const std::string& to)
{
    return at([&] { return m_fs.rename(from, to); });
}
int ClockedView::renameNoReplace(const std::string& from, const std::string& to)
{
    return at([&] { return m_fs.renameNoReplace(from, to); });
}
int ClockedView::renameExchange(const std::string& from, const std::string& to)
{
    return at([&] { return m_fs.renameExchange(from, to); });
}
int ClockedView::link(const std::string& from, const std::string& to)
{
    return at([&] { return m_fs.link(from, to); });
}
int ClockedView::unlink(const std::string& path)
{
    return at([&] { return m_fs.unlink(path); });
}
int ClockedView::mkdir(const std::string& path, mode_t mode)
{
    return at([&] { return m_fs.mkdir(path, mode); });
}
int ClockedView::rmdir(const std::string& path)
{
    return at([&] { return m_fs.rmdir(path); });
}
int ClockedView::readlink(const std::string& path, std::string& target)
{
    return m_fs.readlink(path, target);
}
int ClockedView::listFolder(const std::string& path, std::vector<std::string>& names)
{
    return m_fs.listFolder(path, names);
}
int ClockedView::realpath(const std::string& path, std::string& resolved)
{
    return m_fs.realpath(path, resolved);
}

bool ClockedView::PutFile(const std::string& path, std::string_view bytes, std::int64_t mtime)
{
    return at([&] { return m_fs.PutFile(path, bytes, mtime); });
}
bool ClockedView::SetMtime(const std::string& path, std::int64_t mtime)
{
    return at([&] { return m_fs.SetMtime(path, mtime); });
}
bool ClockedView::Remove(const std::string& path)
{
    return at([&] { return m_fs.Remove(path); });
}
bool ClockedView::MakeFolders(const std::string& path)
{
    return at([&] { return m_fs.MakeFolders(path); });
}

} // namespace patapata::test
