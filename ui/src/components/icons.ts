// The eleven outline icons the page uses.
export {
  Check as CheckIcon,
  ChevronDown as ChevronDownIcon,
  Minus as MinusIcon,
  X as CloseIcon,
  Download as DownloadIcon,
  ExternalLink as ExternalLinkIcon,
  FolderOpen as FolderOpenIcon,
  Rocket as RocketIcon,
  SlidersHorizontal as SlidersIcon,
  RotateCcw as RotateCcwIcon,
  TriangleAlert as WarningIcon,
} from "lucide-react";
