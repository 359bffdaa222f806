-- The lobby window: made from its template, its background sprite set from the demo atlas,
-- the welcome text read from a text asset into its label. Assets are read from the bundles
-- on this device, opened once each.
local say = require("demo.say")

local Window = {}

Window.TEMPLATE = "UI/Windows/Main.prefab"
Window.ATLAS = "UI/Atlas/Demo.prefab"
Window.SPRITE = "panel"
Window.TEXT = "Text/Lobby/Welcome.txt"

-- The bundle that holds a resource, e.g. "UI/Atlas/Demo.prefab" -> "ui/atlas.bytes", and
-- the asset's name inside it ("demo").
local function locate(path)
    local folder, file = path:match("^(.*)/([^/]+)$")
    return folder:lower() .. ".bytes", file:match("^[^.]+"):lower()
end

local function openBundle(name)
    local bundle = Bundle.Find(name)
    if bundle then
        return bundle
    end
    local file = FileUtils.IsResInData(name) and FileUtils.GetDataResPath2(name)
        or FileUtils.GetAppResPath2(name)
    return Bundle.LoadFromFile(file)
end

-- The asset at a resource path, of an engine type, or nil and why.
function Window.load(path, typeName)
    local bundleName, assetName = locate(path)
    local bundle = openBundle(bundleName)
    if not bundle then
        return nil, "bundle " .. bundleName .. " could not be opened"
    end
    local asset = bundle:LoadAsset(assetName, typeName)
    if not asset then
        return nil, string.format("%s holds no %s %q", bundleName, typeName, assetName)
    end
    return asset
end

-- The window's parts, found by name under its root.
local function parts(root)
    local background = UITools.FindInChildren(root, "Background")
    local welcome = UITools.FindInChildren(root, "Welcome")
    local button = UITools.FindInChildren(root, "OkButton")
    return {
        panel = root:GetComponent("UIPanel"),
        background = background and background:GetComponent("UISprite"),
        label = welcome and welcome:GetComponent("UILabel"),
        button = button and button:GetComponent("UIButton"),
    }
end

-- A UI root of its own, one UI unit a screen pixel, with the window at its centre.
function Window.open(done)
    -- The button's sprite refers to the atlas: its bundle is open before the window's.
    local _, err = Window.load(Window.ATLAS, "ObjectTemplate")
    if err then
        done(err)
        return
    end
    local template
    template, err = Window.load(Window.TEMPLATE, "ObjectTemplate")
    if not template then
        done(err)
        return
    end
    local rootObject = SceneObject.Create("Demo UI")
    rootObject:AddComponent("UIRoot").minimumHeight = 1
    local root = UITools.AddChild(rootObject, template)
    if not root then
        done("the window could not be made from " .. Window.TEMPLATE)
        return
    end
    local p = parts(root)
    if not (p.panel and p.background and p.label and p.button) then
        done(Window.TEMPLATE .. " lacks its panel, background sprite, label or button")
        return
    end
    Window.root, Window.parts = root, p
    say("window", "%q made from %s: panel, sliced sprite %dx%d, label and button", root.name,
        Window.TEMPLATE, p.background.width, p.background.height)
    done()
end

-- The background's sprite, from the atlas template.
function Window.setSprite(done)
    if not Window.parts then
        done("no window")
        return
    end
    local atlasTemplate, err = Window.load(Window.ATLAS, "ObjectTemplate")
    if not atlasTemplate then
        done(err)
        return
    end
    local atlas = atlasTemplate.root:GetComponent("UIAtlas")
    if not atlas or not atlas:HasSprite(Window.SPRITE) then
        done(string.format("%s has no sprite %q", Window.ATLAS, Window.SPRITE))
        return
    end
    local sprite = Window.parts.background
    sprite.atlas = atlas
    sprite.spriteName = Window.SPRITE
    say("sprite", "background shows %q of %s (%dx%d atlas)", sprite.spriteName, Window.ATLAS,
        atlas.texture.width, atlas.texture.height)
    done()
end

-- The welcome text, from its text asset into the label.
function Window.setText(done)
    if not Window.parts then
        done("no window")
        return
    end
    local asset, err = Window.load(Window.TEXT, "TextAsset")
    if not asset then
        done(err)
        return
    end
    local text = asset.text:match("^[^\r\n]*")
    Window.parts.label.text = text
    say("text", "label shows %q from %s", Window.parts.label.text, Window.TEXT)
    done()
end

return Window
