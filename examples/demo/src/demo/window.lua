-- The lobby window: made from its template, its background sprite set from the demo atlas,
-- the welcome text read from a text asset into its label. Each loads through the resource
-- system in the background: a bundle's dependencies load with it.
local say = require("demo.say")

local Window = {}

Window.TEMPLATE = "UI/Windows/Main.prefab"
Window.ATLAS = "UI/Atlas/Demo.prefab"
Window.SPRITE = "panel"
Window.TEXT = "Text/Lobby/Welcome.txt"
-- In the package, beside the scripts; without it labels print the engine's built-in boxes.
Window.FONT = "Fonts/DejaVuSans.ttf"

-- The window's parts, found by name under its root.
local function parts(root)
    local background = UITools.FindInChildren(root, "Background")
    local welcome = UITools.FindInChildren(root, "Welcome")
    local button = UITools.FindInChildren(root, "OkButton")
    local buttonLabel = button and UITools.FindInChildren(button, "Label")
    return {
        buttonLabel = buttonLabel and buttonLabel:GetComponent("UILabel"),
        panel = root:GetComponent("UIPanel"),
        background = background and background:GetComponent("UISprite"),
        label = welcome and welcome:GetComponent("UILabel"),
        button = button and button:GetComponent("UIButton"),
    }
end

-- A UI root of its own, one UI unit a screen pixel, with the window at its centre.
function Window.open(done)
    local rootObject = SceneObject.Create("Demo UI")
    rootObject:AddComponent("UIRoot").minimumHeight = 1
    ResCache.AddSceneObjectAsync(rootObject, Window.TEMPLATE, function(success, root)
        if not success or not root then
            done("the window could not be made from " .. Window.TEMPLATE)
            return
        end
        local p = parts(root)
        if not (p.panel and p.background and p.label and p.button) then
            done(Window.TEMPLATE .. " lacks its panel, background sprite, label or button")
            return
        end
        Window.root, Window.parts = root, p
        local bytes = FileUtils.ReadFileBytesInApp(Window.FONT)
        local font = bytes and Font.FromBytes("DejaVuSans", bytes)
        if font then
            p.label.trueTypeFont = font
            if p.buttonLabel then
                p.buttonLabel.trueTypeFont = font
            end
        end
        say("window", "%q made from %s: panel, sliced sprite %dx%d, label and button",
            root.name, Window.TEMPLATE, p.background.width, p.background.height)
        done()
    end)
end

-- The background's sprite, from the atlas template.
function Window.setSprite(done)
    if not Window.parts then
        done("no window")
        return
    end
    local sprite = Window.parts.background
    ResCache.SetUISpriteAsync(sprite, Window.ATLAS, Window.SPRITE, function(success)
        local atlas = success and sprite.atlas
        if not atlas then
            done(Window.ATLAS .. " could not be loaded")
            return
        end
        if not atlas:HasSprite(Window.SPRITE) then
            done(string.format("%s has no sprite %q", Window.ATLAS, Window.SPRITE))
            return
        end
        say("sprite", "background shows %q of %s (%dx%d atlas)", sprite.spriteName,
            Window.ATLAS, atlas.texture.width, atlas.texture.height)
        done()
    end)
end

-- The welcome text, from its text asset into the label. Inside its bundle an asset is
-- named by its file name, lower case, without the extension.
function Window.setText(done)
    if not Window.parts then
        done("no window")
        return
    end
    local name = Window.TEXT:match("([^/]+)%.[^./]*$"):lower()
    ResManager.TryLoadAsset(Window.TEXT, function(success, bundle, _, bundleName)
        if not success or not bundle then
            done("bundle " .. bundleName .. " could not be loaded")
            return
        end
        local asset = bundle:LoadAsset(name, "TextAsset")
        if not asset then
            done(string.format("%s holds no TextAsset %q", bundleName, name))
            return
        end
        Window.parts.label.text = asset.text:match("^[^\r\n]*")
        say("text", "label shows %q from %s", Window.parts.label.text, Window.TEXT)
        done()
    end)
end

return Window
