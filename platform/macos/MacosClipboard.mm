// The clipboard facet: AppKit's general pasteboard. Types are listed and data read without
// any other conversion; what is a secret is the driver's rule.
#include "platform/macos/MacosDesktop.h"

#import <AppKit/AppKit.h>
#include <algorithm>

namespace dorvex::platform::macos {
namespace {

NSString* typeName(const std::string& value) {
    return [[NSString alloc] initWithBytes:value.data()
                                    length:value.size()
                                  encoding:NSUTF8StringEncoding];
}

} // namespace

ClipboardKind MacosDesktop::clipboardKind() {
    return ClipboardKind::pasteboard;
}

ClipboardTypes MacosDesktop::clipboardTypes() {
    @autoreleasepool {
        NSPasteboard* pasteboard = NSPasteboard.generalPasteboard;
        if (pasteboard == nil) return {};
        ClipboardTypes listed;
        listed.readable = true;
        listed.generation = static_cast<uint64_t>(pasteboard.changeCount);
        for (NSPasteboardType type in pasteboard.types) {
            if (const char* name = type.UTF8String) listed.types.emplace_back(name);
        }
        return listed;
    }
}

ClipboardData MacosDesktop::clipboardData(const std::string& type, size_t maxBytes) {
    @autoreleasepool {
        NSString* name = typeName(type);
        if (name == nil) return {};
        NSData* data = [NSPasteboard.generalPasteboard dataForType:name];
        if (data == nil) return {};
        const size_t length = static_cast<size_t>(data.length);
        ClipboardData read;
        read.readable = true;
        read.bytes.assign(static_cast<const char*>(data.bytes), std::min(length, maxBytes));
        read.complete = length <= maxBytes;
        return read;
    }
}

bool MacosDesktop::writeClipboard(const std::vector<ClipboardItem>& items) {
    @autoreleasepool {
        NSPasteboard* pasteboard = NSPasteboard.generalPasteboard;
        NSMutableArray<NSPasteboardType>* types = [NSMutableArray array];
        for (const ClipboardItem& item : items) {
            NSString* name = typeName(item.type);
            if (name == nil) return false;
            [types addObject:name];
        }
        // Declaring the types clears the pasteboard and makes this process its owner.
        [pasteboard declareTypes:types owner:nil];
        for (size_t i = 0; i < items.size(); ++i) {
            NSData* data = [NSData dataWithBytes:items[i].bytes.data()
                                          length:items[i].bytes.size()];
            if (![pasteboard setData:data forType:types[i]]) return false;
        }
        return true;
    }
}

} // namespace dorvex::platform::macos
